#include "ntfs/usn_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(UsnPass, MapKeysConsumeTheMap)
{
    std::unordered_map<std::uint64_t, int> journal { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    EXPECT_THAT(usn_map_keys(std::move(journal)), ::testing::UnorderedElementsAre(1u, 2u, 3u));
}

} // namespace
} // namespace quillmar::ntfs
