/*
 * Checks that frn_set_list returns both numbers of a two-member set, whatever their order.
 */
#include "ntfs/frn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(Frn, SetListHoldsEveryMember)
{
    EXPECT_THAT(frn_set_list({ 3, 9 }), ::testing::UnorderedElementsAre(3u, 9u));
}

} // namespace
} // namespace quillmar::ntfs
