/*
 * Checks how raw USN journal records are decoded and which of them count as changes. A test fills
 * a UsnRecordSpec, turns it into bytes with usn_record_bytes, in some cases patches single fields
 * with put_le, and hands the bytes with a start offset to parse_usn_record. Refusals come back as
 * error codes, so each damaged input is judged by its code. The name decoder and the reason filter
 * are also called directly, without a parsed record.
 */
#include "ntfs/usn_record.h"

#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/result_matchers.h"
#include "support/usn_record_builder.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsError;
using quillmar::testing::usn_record_bytes;
using quillmar::testing::UsnRecordSpec;
namespace reasons = quillmar::testing::usn_reasons;

// Baseline record that the tests vary. Both references carry a nonzero sequence number in their
// top 16 bits, so a parser that forgot to mask them would return 0x0003000000000102 instead of
// 0x102.
UsnRecordSpec spec(std::uint16_t version, std::u16string name = u"report.txt")
{
    UsnRecordSpec record;
    record.major_version = version;
    record.frn = 0x0003'0000'0000'0102; // sequence 3, record 258
    record.parent = 0x0001'0000'0000'0040;
    record.reason = reasons::file_delete | reasons::close;
    record.name = std::move(name);
    return record;
}

TEST(ParseUsnRecord, DecodesEveryVersionWithMaskedReferences)
{
    struct Row {
        const char* name;
        UsnRecordSpec spec;
        std::string expected_name;
    };
    const Row rows[] = {
        { "version 2", spec(2), "report.txt" },
        { "version 3", spec(3), "report.txt" },
        { "version 4 has no name", spec(4), "" },
        { "Chinese name", spec(2, u"\u62a5\u544a.txt"), "\u62a5\u544a.txt" },
        { "unpaired surrogate", spec(2, std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\uFFFDb" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = usn_record_bytes(row.spec);
        const auto record = parse_usn_record(bytes, 0);
        ASSERT_TRUE(record.has_value()) << record.error().message;
        EXPECT_EQ(record->frn, 0x102u);
        EXPECT_EQ(record->parent, 0x40u);
        EXPECT_EQ(record->reason, reasons::file_delete | reasons::close);
        EXPECT_EQ(record->record_length, bytes.size());
        EXPECT_EQ(record->major_version, row.spec.major_version);
        EXPECT_EQ(record->name, row.expected_name);
    }
}

TEST(ParseUsnRecord, RefusesRecordsThatDoNotHold)
{
    auto cut_v3 = usn_record_bytes(spec(3, u"ab"));
    cut_v3.resize(72); // 60 bytes and more, but not the 76 a version 3 record needs
    // The length field is lowered to 64 so that it fits the 72 bytes left; the refusal then comes
    // from the version 3 minimum, not from the end of the buffer.
    quillmar::testing::put_le(cut_v3, 0, 64, 4);
    // The ten UTF-16 units of report.txt take 20 bytes; a claimed 200 runs past the record.
    UsnRecordSpec name_past_record = spec(2);
    name_past_record.name_length_bytes = 200;
    // A version 2 record must have a name, unlike version 4, where its absence gives an empty
    // string.
    UsnRecordSpec no_name = spec(2);
    no_name.name_length_bytes = 0;
    auto version5 = usn_record_bytes(spec(2));
    quillmar::testing::put_le(version5, 4, 5, 2);
    auto past_buffer = usn_record_bytes(spec(2));
    quillmar::testing::put_le(past_buffer, 0, static_cast<std::uint32_t>(past_buffer.size() + 8), 4);
    UsnRecordSpec length_59 = spec(2);
    length_59.record_length = 59;
    auto fifty_nine = usn_record_bytes(length_59);
    fifty_nine.resize(80); // the bytes are there; the length says 59

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        core::ErrorCode code;
    };
    const Row rows[] = {
        { "RecordLength 59", fifty_nine, core::ErrorCode::OutOfRange },
        { "short version 3", cut_v3, core::ErrorCode::Truncated },
        { "name past the record", usn_record_bytes(name_past_record), core::ErrorCode::Truncated },
        { "name length 0", usn_record_bytes(no_name), core::ErrorCode::OutOfRange },
        { "version 5", version5, core::ErrorCode::Unsupported },
        { "length past the buffer", past_buffer, core::ErrorCode::Truncated },
        { "fewer than 60 bytes", std::vector<std::uint8_t>(59, 0x40), core::ErrorCode::Truncated },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(parse_usn_record(row.bytes, 0), IsError(row.code));
    }
}

TEST(ParseUsnRecord, EveryTruncationFailsAndNamesItsOffset)
{
    // Sixteen bytes in front give the record a nonzero offset, so the error message can be checked
    // for it.
    std::vector<std::uint8_t> buffer(16, 0);
    const auto record = usn_record_bytes(spec(3, u"a-longer-name.docx"));
    buffer.insert(buffer.end(), record.begin(), record.end());
    // The whole buffer must parse first; otherwise the failures in the loop would prove nothing
    // about the cuts.
    ASSERT_TRUE(parse_usn_record(buffer, 16).has_value());
    for (std::size_t cut = 16; cut < buffer.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto parsed = parse_usn_record(core::Bytes(buffer).first(cut), 16);
        ASSERT_FALSE(parsed.has_value());
    }
    // Of these 100 bytes 84 belong to the record: enough for the 76 that version 3 needs, too few
    // for the 36-byte name after them.
    const auto error = parse_usn_record(core::Bytes(buffer).first(100), 16);
    ASSERT_FALSE(error.has_value());
    EXPECT_NE(error.error().message.find("0x10"), std::string::npos) << error.error().message;
}

TEST(DecodeUsnName, KeepsToTheRecordAndDropsAnOddByte)
{
    const auto record = usn_record_bytes(spec(2, u"abc"));
    // Five bytes hold two whole UTF-16 units and half of a third, which is dropped.
    EXPECT_EQ(*decode_usn_name(record, 0, static_cast<std::uint32_t>(record.size()), 60, 5), "ab");
    EXPECT_THAT(decode_usn_name(record, 0, 64, 60, 6), IsError(core::ErrorCode::Truncated));
    // 0xFFFF + 0xFFFF is 0x1FFFE, well below the claimed record length, so the real size of the
    // buffer has to refuse this.
    EXPECT_THAT(decode_usn_name(record, 0, 0xFFFFFFFF, 0xFFFF, 0xFFFF), IsError(core::ErrorCode::Truncated));
    std::vector<std::uint8_t> zero_name = record;
    quillmar::testing::put_le(zero_name, 60, 0, 6);
    EXPECT_EQ(decode_usn_name(zero_name, 0, 72, 60, 6)->size(), 3u) << "zero units are characters of a USN name";
    // A single byte holds no whole unit, which is an error and not an empty name.
    EXPECT_THAT(decode_usn_name(record, 0, 72, 60, 1), IsError(core::ErrorCode::Corrupt));
}

TEST(UsnRecordQualifies, DeletesRenamesAndClosedChanges)
{
    struct Row {
        const char* name;
        std::uint32_t reason;
        bool qualifies;
    };
    // A delete or rename bit is enough by itself. Other changes count once CLOSE is set with them,
    // and CLOSE without a change does not count.
    const Row rows[] = {
        { "no bits", 0, false },
        { "CLOSE alone", reasons::close, false },
        { "CLOSE with DATA_EXTEND", reasons::close | reasons::data_extend, true },
        { "FILE_DELETE", reasons::file_delete, true },
        { "RENAME_OLD_NAME", reasons::rename_old_name, true },
        { "RENAME_NEW_NAME", reasons::rename_new_name, true },
        { "DATA_EXTEND without CLOSE", reasons::data_extend, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(usn_record_qualifies(row.reason), row.qualifies);
    }
}

} // namespace
} // namespace quillmar::ntfs
