/*
 * Feeds hand-built NTFS file records to the parsers for fixups, resident values, data runs,
 * attribute lists and index roots. The builder lays out a record, and some tests then change
 * single bytes to make it malformed. They check which of several attributes wins, and that input
 * that does not fit gives no value or is left as it was. The last test cuts one record at each
 * length and runs the parsers over each piece.
 */
#include "ntfs/file_record.h"

#include <gtest/gtest.h>

#include "ntfs/index_root.h"
#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;

TEST(Fixup, ReplacesSectorEndsFromTheArrayWithoutCheckingTheCheckValue)
{
    ByteVector record = FileRecordBuilder(1).file_name(5, u"a.txt").finish();
    record[510] = 0xAA; // torn: the stored value no longer matches the check value
    // The array starts at byte 48 with the check value. The next two bytes belong at 510 and the
    // two after them at 1022, the ends of the two 512-byte sectors.
    record[48 + 2] = 0x11;
    record[48 + 3] = 0x22;
    record[48 + 4] = 0x33;
    record[48 + 5] = 0x44;
    apply_fixup(record);
    EXPECT_EQ(record[510], 0x11);
    EXPECT_EQ(record[511], 0x22);
    EXPECT_EQ(record[1022], 0x33);
    EXPECT_EQ(record[1023], 0x44);
}

TEST(Fixup, LeavesRecordsItCannotApplyToUnchanged)
{
    const ByteVector valid = FileRecordBuilder(1).finish();
    struct Row {
        const char* name;
        ByteVector record;
    };
    // A count of 1 covers the check value alone, so there is nothing to put back.
    ByteVector count_one = valid;
    count_one[6] = 1;
    count_one[7] = 0;
    // 0x03FC is 1020. Three two-byte entries from there would end at 1026, past the 1024-byte
    // record.
    ByteVector array_past_end = valid;
    array_past_end[4] = 0xFC;
    array_past_end[5] = 0x03;
    ByteVector bad_signature = valid;
    bad_signature[0] = 'X';
    const std::vector<Row> rows { { "41 bytes", ByteVector(valid.begin(), valid.begin() + 41) },
        { "count 1", count_one }, { "array past end", array_past_end }, { "not a record", bad_signature } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ByteVector copy = row.record;
        apply_fixup(copy);
        EXPECT_EQ(copy, row.record);
    }
}

TEST(ResidentValue, FindsFirstFittingResidentAttributeOfType)
{
    // The non-resident 0x80 attribute comes first and is passed over; of the two resident ones the
    // earlier wins.
    const ByteVector record = FileRecordBuilder(1)
                                  .file_name(5, u"x")
                                  .non_resident(0x80, testing::encode_runs({ { 10, 1 } }), 100)
                                  .resident(0x80, { 1, 2, 3 })
                                  .resident(0x80, { 9 })
                                  .finish_fixed();
    EXPECT_EQ(resident_attr_value(record, 0x80), (ByteVector { 1, 2, 3 }));
    EXPECT_FALSE(resident_attr_value(record, 0xB0).has_value());
    EXPECT_FALSE(resident_attr_value(core::Bytes(record.data(), 47), 0x30).has_value());
}

TEST(ResidentValue, SkipsValuePastRecordEndAndGoesOn)
{
    // The zero-filled header counts as resident. Its value would run from 24 to 5024, far past the
    // record, but its length of 32 still leads to the next attribute.
    ByteVector broken(32);
    testing::put_u32(broken, 0, 0x80);
    testing::put_u32(broken, 4, 32);
    testing::put_u32(broken, 16, 5000);
    testing::put_u16(broken, 20, 24);
    const ByteVector record = FileRecordBuilder(1).raw_attribute(broken).resident(0x80, { 7 }).finish_fixed();
    EXPECT_EQ(resident_attr_value(record, 0x80), (ByteVector { 7 }));
}

TEST(DecodeDataRuns, PicksLargestDataSizeLaterAmongEquals)
{
    const auto runs_a = testing::encode_runs({ { 10, 1 } });
    const auto runs_b = testing::encode_runs({ { 20, 1 } });
    const auto equal
        = FileRecordBuilder(1).non_resident(0x80, runs_a, 100).non_resident(0x80, runs_b, 100).finish_fixed();
    ASSERT_TRUE(decode_data_runs(equal).has_value());
    EXPECT_EQ(decode_data_runs(equal)->runs.front().lcn, 20);
    const auto larger_first
        = FileRecordBuilder(1).non_resident(0x80, runs_a, 200).non_resident(0x80, runs_b, 100).finish_fixed();
    EXPECT_EQ(decode_data_runs(larger_first)->runs.front().lcn, 10);
    EXPECT_EQ(decode_data_runs(larger_first)->data_size, 200u);
    // A list that holds only the end byte 0 yields no result, not an empty run list.
    const auto empty_list = FileRecordBuilder(1).non_resident(0x80, { 0 }, 100).finish_fixed();
    EXPECT_FALSE(decode_data_runs(empty_list).has_value());
}

TEST(AttributeListRefs, MasksReferencesAndKeepsOrder)
{
    // The top 16 bits are a sequence number, so 0x0003000000000040 becomes 0x40. The repeated 17
    // stays in.
    const auto record = FileRecordBuilder(1).attribute_list({ 0x0003000000000040ull, 17, 17 }).finish_fixed();
    EXPECT_EQ(attribute_list_refs(record), (std::vector<std::uint64_t> { 0x40, 17, 17 }));
}

TEST(IndexRoot, KeepsChildrenInBandAndNamesThoseWithKnownParent)
{
    // From 100 the band reaches 8292: edge stays, and far at 8293 goes. Record 5 and the folder's
    // own entry are dropped too.
    std::uint64_t const dir = 100;
    const auto record
        = FileRecordBuilder(3)
              .index_root({ { 5, dir, u"root" }, { dir, dir, u"self" }, { 0x0002000000000070ull, dir, u"a" },
                  { dir + 8192, 999, u"edge" }, { dir + 8193, dir, u"far" } })
              .finish_fixed();
    const FrnSet known { dir };
    const auto entries = read_index_root_names(record, dir, false, known);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].frn, 0x70u);
    EXPECT_EQ(entries[0].file_reference, 0x0002000000000070ull);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].frn, dir + 8192);
    EXPECT_FALSE(entries[1].name.has_value()); // its key's parent is not known
    // True raises the count from 2 to 3, so two of the five entries are still left out.
    EXPECT_EQ(read_index_root_names(record, dir, true, known).size(), 3u);
}

TEST(FileRecordReaders, EveryTruncationIsSafe)
{
    const auto record = FileRecordBuilder(1)
                            .attribute_list({ 1, 2 })
                            .file_name(5, u"name.txt", 1, 10, 20)
                            .non_resident(0x80, testing::encode_runs({ { 10, 2 }, { -1, 1 } }), 3000)
                            .index_root({ { 70, 5, u"child" } })
                            .finish_fixed();
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
        core::Bytes const part(record.data(), cut);
        (void)resident_attr_value(part, 0x30);
        (void)decode_data_runs(part);
        (void)attribute_list_refs(part);
        (void)read_index_root_names(part, 60, true, FrnSet { 5 });
        // apply_fixup writes in place, so it gets a copy and record stays whole for the longer
        // cuts.
        ByteVector copy(part.begin(), part.end());
        apply_fixup(copy);
    }
    // Shows that the full record does parse, with the sparse run counted, so the loop did not see
    // only rejected input.
    ASSERT_TRUE(decode_data_runs(record).has_value());
    EXPECT_EQ(decode_data_runs(record)->runs.size(), 2u);
}

} // namespace
} // namespace quillmar::ntfs
