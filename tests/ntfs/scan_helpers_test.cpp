/*
 * Checks the small helpers that the deleted-file scans use to gather record numbers, cut UTF-16
 * names out of raw bytes and thin out candidate lists. The tests call them directly on hand-made
 * containers, without a volume. Results from hash containers are compared in any order, while the
 * retaining helpers must keep the order of their input.
 */
#include "ntfs/scan_helpers.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

using ::testing::UnorderedElementsAre;

TEST(ScanHelpers, CollectsSetsAndMaps)
{
    EXPECT_THAT(frn_set_list({ 3, 9 }), UnorderedElementsAre(3u, 9u));
    RecordHints hints;
    hints.names_by_record[7] = { "a" };
    EXPECT_THAT(hint_record_numbers(hints), UnorderedElementsAre(7u));
    std::unordered_map<std::uint64_t, int> journal { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    // Gives the journal's keys that are in neither set: 1, 2 and 3 without 1 and without 3 leaves
    // 2.
    EXPECT_THAT(unread_logfile_records(journal, { 1 }, { 3 }), UnorderedElementsAre(2u));
    // Comes last because the map is moved into the call.
    EXPECT_THAT(usn_map_keys(std::move(journal)), UnorderedElementsAre(1u, 2u, 3u));
    const std::map<std::uint64_t, std::optional<std::string>> slots { { 1, "a" }, { 2, "b" }, { 3, std::nullopt },
        { 4, "d" } };
    // Collecting ends at the first empty slot in key order, so "d" in slot 4 is not reached.
    EXPECT_EQ(collect_logfile_candidates(slots), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(reverse_components({ "leaf", "mid", "top" }), (std::vector<std::string> { "top", "mid", "leaf" }));
}

TEST(ScanHelpers, ReadsUtf16Units)
{
    EXPECT_EQ(utf16_units_until_nul({}), u"");
    const std::vector<std::uint8_t> leading_zero { 0, 0, 'a', 0 };
    EXPECT_EQ(utf16_units_until_nul(leading_zero), u"");
    const std::vector<std::uint8_t> odd { 'a', 0, 'b', 0, 'c' };
    EXPECT_EQ(utf16_units_until_nul(odd), u"ab");
    // The name follows 66 fixed bytes, so x, y and z sit at 66, 68 and 70. The call leaves out the
    // first unit and returns the other two.
    std::vector<std::uint8_t> value(66 + 6, 0);
    value[66] = 'x';
    value[68] = 'y';
    value[70] = 'z';
    EXPECT_EQ(file_name_units(value, 0, 1, 3), u"yz");
}

TEST(ScanHelpers, RetainsInOrder)
{
    std::vector<RecordNameEntry> names { { "keep.txt", 5, 0, 0 }, { "x.rcgu.o", 5, 0, 0 }, { "a.pdb", 5, 0, 0 } };
    retain_names_passing_noise_filter(names, true);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].name, "a.pdb");
    std::vector<std::string> plain { "a", "b", "c" };
    retain_names_in_set(plain, { "c", "a" });
    EXPECT_EQ(plain, (std::vector<std::string> { "a", "c" }));

    // An entry without a tag matches no set, so it goes together with tag 1.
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
    // A candidate stays if its record number is in the first set or its frn in the second. Records
    // 1 and 3 stay by number and 2 by frn 20, while 4 matches neither. by_record reports just the
    // two kept by number.
    std::vector<Candidate> candidates { { 1, std::nullopt }, { 2, 20 }, { 3, 30 }, { 4, std::nullopt } };
    std::uint64_t by_record = 0;
    retain_logfile_candidates(candidates, { 1, 3 }, { 20 }, by_record);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[1].record_number, 2u);
    EXPECT_EQ(by_record, 2u);
}

} // namespace
} // namespace quillmar::ntfs
