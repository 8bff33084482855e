/*
 * Checks how file names are read out of single file records and then narrowed to the wanted ones.
 * Some tests build records byte by byte and read them with read_file_name_attrs or, limited to a
 * set of parent records, with record_attr_summary. Others start from ready RecordNameEntry lists,
 * which pass the noise filter first and the names hinted for one record second.
 */
#include "ntfs/record_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;

TEST(RecordNames, SkipsDosNamesAndKeepsTheRestInOrder)
{
    // The parent reference holds sequence number 5 in its upper 16 bits and record number 0x40 in
    // the lower 48. Results carry plain 0x40, so parents are matched by record number alone. Name
    // kind 2 is the DOS short name.
    const auto record = FileRecordBuilder(0)
                            .file_name(0x0005000000000040ull, u"LONGNA~1.TXT", 2)
                            .file_name(0x0005000000000040ull, u"long name.txt", 1, 4096, 77)
                            .file_name(0x41, u"other.txt", 3)
                            .finish_fixed();
    EXPECT_EQ(
        read_file_name_attrs(record), (std::vector<FileNamePair> { { 0x40, "long name.txt" }, { 0x41, "other.txt" } }));
    const auto summary = record_attr_summary(record, FrnSet { 0x40 });
    EXPECT_EQ(summary, (std::vector<RecordNameEntry> { { "long name.txt", 0x40, 4096, 77 } }));
    // An empty parent set lets nothing through; it does not mean "no limit".
    EXPECT_TRUE(record_attr_summary(record, FrnSet {}).empty());
}

TEST(RecordNames, OnlyDosNameGivesNothingAndDuplicatesCollapse)
{
    const auto dos_only = FileRecordBuilder(0).file_name(5, u"A~1", 2).finish_fixed();
    EXPECT_TRUE(read_file_name_attrs(dos_only).empty());
    // Equal entries are merged in the summary, not while reading: read_file_name_attrs still
    // returns both.
    const auto twice = FileRecordBuilder(0).file_name(5, u"same", 1).file_name(5, u"same", 3).finish_fixed();
    EXPECT_EQ(record_attr_summary(twice, FrnSet { 5 }).size(), 1u);
    EXPECT_EQ(read_file_name_attrs(twice).size(), 2u);
}

TEST(RecordNames, NamePastRecordEndIsSkippedAndWalkGoesOn)
{
    ByteVector value = testing::file_name_value(5, u"ab", 1, 0, 0);
    value[64] = 200; // claims 200 units, far past the attribute and the record
    const auto record = FileRecordBuilder(0).resident(0x30, value).file_name(5, u"good").finish_fixed();
    // The claimed name needs 66 + 2 * 200 = 466 bytes, more than the 400 passed even if its value
    // began at offset 0.
    EXPECT_EQ(read_file_name_attrs(core::Bytes(record.data(), 400)), (std::vector<FileNamePair> { { 5, "good" } }));
    // Cuts the record at each length from 0 to full size. Results are dropped because the walk
    // just has to stay inside the bytes it was given.
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
        (void)read_file_name_attrs(core::Bytes(record.data(), cut));
        (void)record_attr_summary(core::Bytes(record.data(), cut), FrnSet { 5 });
    }
}

TEST(RecordNameFilter, AppliesNoiseThenHints)
{
    const std::vector<RecordNameEntry> names { { "report.docx", 5, 0, 0 }, { "main.rcgu.o", 5, 0, 0 },
        { "notes.txt", 5, 0, 0 } };
    RecordHints hints;
    hints.names_by_record[9] = { "notes.txt" };
    auto names_of = [](const std::vector<RecordNameEntry>& list) {
        std::vector<std::string> out;
        for (auto const& entry : list)
            out.push_back(entry.name);
        return out;
    };
    EXPECT_EQ(names_of(record_name_filter(9, names, nullptr, false)),
        (std::vector<std::string> { "report.docx", "notes.txt" }));
    EXPECT_EQ(names_of(record_name_filter(9, names, &hints, false)), (std::vector<std::string> { "notes.txt" }));
    // Record 8 has no hint entry, so the noise filter's result stands.
    EXPECT_EQ(names_of(record_name_filter(8, names, &hints, false)),
        (std::vector<std::string> { "report.docx", "notes.txt" }));
    // With true as last argument the hints are ignored, but the noise filter still drops
    // main.rcgu.o.
    EXPECT_EQ(names_of(record_name_filter(9, names, &hints, true)),
        (std::vector<std::string> { "report.docx", "notes.txt" }));
    // An entry that exists but is empty keeps nothing, unlike a missing entry.
    hints.names_by_record[9].clear();
    EXPECT_TRUE(record_name_filter(9, names, &hints, false).empty());
}

TEST(RecordNames, HintNumbersAndNameRetainsKeepOrder)
{
    RecordHints hints;
    hints.names_by_record[7] = { "a" };
    EXPECT_THAT(hint_record_numbers(hints), ::testing::UnorderedElementsAre(7u));

    std::vector<RecordNameEntry> names { { "keep.txt", 5, 0, 0 }, { "x.rcgu.o", 5, 0, 0 }, { "a.pdb", 5, 0, 0 } };
    retain_names_passing_noise_filter(names, true);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].name, "a.pdb");
    std::vector<std::string> plain { "a", "b", "c" };
    retain_names_in_set(plain, { "c", "a" });
    EXPECT_EQ(plain, (std::vector<std::string> { "a", "c" }));
}

} // namespace
} // namespace quillmar::ntfs
