// The texts of the NTFS decoders' failures, in one table: each says what failed and where, with the record number
// where the reader knows it, the offsets in the record and the bytes wanted and present.
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs/data_runs.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"
#include "ntfs/record_access.h"
#include "ntfs/volume_data.h"
#include "ntfs_builders.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;

// Gives a table row an error to compare even when the call succeeds: the placeholder text then
// fails the message check instead of error() being read from a result that holds a value.
template <typename T> core::Error error_of(const core::Result<T>& result)
{
    if (result.has_value())
        return { core::ErrorCode::Busy, "<no error>" };
    return result.error();
}

core::Error walk_error(core::Bytes record)
{
    // The visitor accepts every attribute, so the walk goes on until it meets the damage or the
    // end marker.
    return error_of(for_each_attribute(record, [](const AttributeView&) { return true; }));
}

// A record whose only attribute is a $FILE_NAME at 0x38, 0x68 bytes long; the end marker follows at 0xa0.
ByteVector named_record()
{
    return FileRecordBuilder(1).file_name(5, u"a.txt").finish_fixed();
}

ByteVector patched(ByteVector bytes, std::size_t offset, std::uint32_t value, std::size_t width)
{
    // Writes the low width bytes of value in little-endian order, the byte order of NTFS fields.
    // The bytes come in by value, so the caller's record stays whole and can be patched anew for
    // another row.
    for (std::size_t i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// A $DATA attribute at 0x38 whose 8 bytes of mapping pairs (0x78..0x80) are given.
ByteVector record_with_pairs(const ByteVector& pairs)
{
    return FileRecordBuilder(0).non_resident(0x80, pairs, 4096).finish_fixed();
}

// A small volume: 16 records in two $MFT extents, record 11 zeroed.
struct SmallVolume {
    // The members build on each other in order: the volume yields the image, the reader is made
    // from the image, and the $MFT reader is opened on the address of reader. A copied or moved
    // SmallVolume would leave mft tied to the old object's reader.
    SmallVolume()
        : volume(256, { { 16, 8 }, { 100, 8 } })
    {
        // Record 10 is the one written here; record 11 keeps its zeros and so has no signature to
        // find.
        volume.set_record(10, FileRecordBuilder(1).file_name(5, u"ten.txt").finish(), true);
        image = volume.image();
        reader.emplace(image);
        const auto data = ntfs_volume_data(*reader);
        mft.emplace(MftReader::open(RawMftSource { &*reader, geometry_of(data.value()), 0 }).value());
    }

    testing::TestVolume volume;
    ByteVector image;
    std::optional<platform::MemoryReader> reader;
    std::optional<MftReader> mft;
};

TEST(DecoderErrors, SayWhatFailedAndWhere)
{
    // Its 16 records of 1024 bytes make a $MFT of 0x4000 bytes, so asking for record 16 would end
    // at 0x4400.
    const SmallVolume small;
    const ByteVector record = named_record();
    const ByteVector index_record = FileRecordBuilder(3).index_root({ { 70, 5, u"child" } }).finish_fixed();
    // Serves both as a device of one KiB and as the source of a boot sector cut to 100 bytes.
    const ByteVector zeros(1024);
    platform::MemoryReader one_kib(zeros);
    struct Row {
        const char* name;
        // The failing call is stored rather than run while the table is built, so it runs under
        // the row's trace. The lambdas capture locals by reference, which holds because they are
        // called within this test.
        std::function<core::Error()> failure;
        core::ErrorCode code;
        std::string message;
    };
    // The cut records follow from the layout of named_record: its attribute runs from 0x38 to
    // 0xa0, so a cut at 0x80 falls inside it, and one at 0xa0 leaves no byte for the end marker.
    // The patches change the attribute's length field at 0x38 + 4 and the header's first-attribute
    // offset at 0x14.
    const std::vector<Row> rows {
        { "record cut inside its header",
            [&] { return error_of(decode_file_record_header(core::Bytes(record).first(16))); },
            core::ErrorCode::Truncated, "record header of 0x18 bytes runs past record end 0x10" },
        { "record cut inside an attribute", [&] { return walk_error(core::Bytes(record).first(0x80)); },
            core::ErrorCode::Truncated, "attribute at 0x38 length 0x68 runs past record end 0x80" },
        { "record cut at its end marker", [&] { return walk_error(core::Bytes(record).first(0xa0)); },
            core::ErrorCode::Truncated,
            "attribute at 0xa0: no end marker, and its header of 0x18 bytes runs past record end 0xa0 (0 present)" },
        { "attribute shorter than its header", [&] { return walk_error(patched(record, 0x3c, 0x10, 4)); },
            core::ErrorCode::Corrupt, "attribute at 0x38 length 0x10 is shorter than an attribute header (0x18)" },
        { "first attribute past the record end", [&] { return walk_error(patched(record, 0x14, 0x500, 2)); },
            core::ErrorCode::OutOfRange, "first attribute at 0x500 lies past record end 0x400" },
        { "run list past its attribute",
            [&] {
                // Header 0x44 asks for 4 length and 4 offset bytes, 9 with itself, but the pairs
                // have 8 bytes from 0x78 to 0x80.
                return error_of(decode_data_runs(record_with_pairs({ 0x44, 1, 2, 3, 4, 5, 6, 7 })));
            },
            core::ErrorCode::Truncated,
            "run list pair at 0x78 wants 9 bytes, 8 present before the attribute end 0x80" },
        { "run list field wider than 8 bytes",
            [&] {
                // The low half of 0x19 names a length field of 9 bytes.
                return error_of(decode_data_runs(record_with_pairs({ 0x19, 1, 2, 3, 4, 5, 6, 7 })));
            },
            core::ErrorCode::Corrupt, "run list pair at 0x78: header 0x19 names a field wider than 8 bytes" },
        { "mapping pairs outside their attribute",
            [&] {
                // The field at 0x20 in the attribute holds the offset of the mapping pairs. The
                // attribute is 0x48 bytes long, a header of 0x40 plus 8 bytes of pairs, so 0x48 is
                // the first offset outside it.
                return error_of(decode_data_runs(patched(record_with_pairs({ 0x11, 1, 2 }), 0x38 + 0x20, 0x48, 2)));
            },
            core::ErrorCode::OutOfRange, "attribute at 0x38: mapping pairs at 0x48 lie outside its length 0x48" },
        { "non-resident header cut short",
            [&] {
                // The attribute says it is non-resident (byte 8 is 1) but ends after 0x30 bytes,
                // at 0x68 in the record, where the decoder still wants an 8-byte field.
                ByteVector attribute(0x30);
                testing::put_u32(attribute, 0, 0x80);
                testing::put_u32(attribute, 4, 0x30);
                attribute[8] = 1;
                return error_of(decode_data_runs(FileRecordBuilder(0).raw_attribute(attribute).finish_fixed()));
            },
            core::ErrorCode::Truncated, "attribute at 0x38: read of 8 bytes at 0x68 runs past end 0x68 (0 present)" },
        { "resident value past the record end",
            [&] {
                ByteVector attribute(0x20);
                testing::put_u32(attribute, 0, 0x80);
                testing::put_u32(attribute, 4, 0x20);
                // The resident value is given a length of 5000, or 0x1388, and starts at 0x38 +
                // 0x18 = 0x50, far too long for a record of 0x400 bytes.
                testing::put_u32(attribute, 16, 5000);
                testing::put_u16(attribute, 20, 0x18);
                const ByteVector broken = FileRecordBuilder(0).raw_attribute(attribute).finish_fixed();
                // The view is built by hand, so the value's bounds are tested without a walk over
                // the attributes first.
                return error_of(resident_value_of(broken, AttributeView { 0x80, 0x38, 0x20, true }));
            },
            core::ErrorCode::Truncated, "attribute at 0x38: value at 0x50 length 0x1388 runs past record end 0x400" },
        { "index entry past the record end",
            [&] {
                // The first entry starts at 0x70, after the attribute header (0x18) and the two
                // index headers (0x20 together). Its length field lies 8 bytes in; with 0x400
                // there, the entry would end at 0x470.
                const ByteVector broken = patched(index_record, 0x70 + 8, 0x400, 2);
                return error_of(for_each_index_root_entry(
                    broken, AttributeView { 0x90, 0x38, 0x98, true }, [](const IndexEntryView&) { return true; }));
            },
            core::ErrorCode::Truncated, "index entry at 0x70 length 0x400 runs past record end 0x400" },
        { "record beyond the $MFT", [&] { return error_of(small.mft->read_record(16)); }, core::ErrorCode::OutOfRange,
            "file record 16: end at 0x4400, past the $MFT's 0x4000 bytes" },
        { "record without a signature", [&] { return error_of(small.mft->read_record(11)); },
            core::ErrorCode::BadSignature, "file record 11: no FILE or BAAD signature" },
        { "record past the device end",
            [&] {
                // Record 0 is placed at cluster 4 of 1024 bytes, byte 4096, while the device holds
                // 1024 bytes, so the read returns nothing.
                return error_of(read_record_raw(RawMftSource { &one_kib, { 1024, 4, 1024 }, 0 }, 0));
            },
            core::ErrorCode::Truncated,
            "file record 0 at 0x1000: read of 1024 bytes at offset 4096 returned 0 (source size 1024)" },
        { "boot sector of the wrong size",
            [&] { return error_of(decode_ntfs_boot_sector(core::Bytes(zeros).first(100))); },
            core::ErrorCode::Truncated, "boot sector: 100 bytes, wanted 512" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const core::Error error = row.failure();
        // The full text is compared, so a change of wording or number format in a decoder has to
        // be made here as well.
        EXPECT_EQ(error.message, row.message);
        EXPECT_EQ(error.code, row.code);
    }
}

} // namespace
} // namespace quillmar::ntfs
