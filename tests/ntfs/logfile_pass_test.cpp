#include "ntfs/logfile_pass.h"

#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

using ::testing::UnorderedElementsAre;

TEST(LogfilePass, CollectsUnreadRecordsAndCandidates)
{
    const std::unordered_map<std::uint64_t, int> journal { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    EXPECT_THAT(unread_logfile_records(journal, { 1 }, { 3 }), UnorderedElementsAre(2u));
    const std::map<std::uint64_t, std::optional<std::string>> slots { { 1, "a" }, { 2, "b" }, { 3, std::nullopt },
        { 4, "d" } };
    EXPECT_EQ(collect_logfile_candidates(slots), (std::vector<std::string> { "a", "b" }));
}

TEST(LogfilePass, RetainsInOrder)
{
    std::vector<std::pair<std::optional<std::uint64_t>, int>> tagged { { 1, 10 }, { std::nullopt, 20 }, { 2, 30 } };
    retain_tagged_in_set(tagged, { 2 });
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0].second, 30);
    retain_tagged_in_set(tagged, {});
    EXPECT_TRUE(tagged.empty());

    struct Candidate {
        std::uint64_t record_number;
        std::optional<std::uint64_t> frn;
    };
    std::vector<Candidate> candidates { { 1, std::nullopt }, { 2, 20 }, { 3, 30 }, { 4, std::nullopt } };
    std::uint64_t by_record = 0;
    retain_logfile_candidates(candidates, { 1, 3 }, { 20 }, by_record);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[1].record_number, 2u);
    EXPECT_EQ(by_record, 2u);
}

} // namespace
} // namespace quillmar::ntfs
