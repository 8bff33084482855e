/*
 * Exercises read_journal_stream on journals built in memory, checking which records come back and
 * where the next call should start. A test appends record specs to a builder, the read helper runs
 * one request over the builder's stream, and split takes the output buffer apart into a next USN
 * and raw records. Comparing those bytes with the builder's own records shows that nothing was cut
 * or altered. USNs double as byte offsets in the stream, which is why window sizes and start
 * positions can be worked out from record lengths.
 */
#include "ntfs/usn_journal_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "support/fake_usn_journal.h"
#include "support/usn_record_builder.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::UsnJournalBuilder;
using quillmar::testing::UsnRecordSpec;

UsnRecordSpec named(std::uint16_t version, std::u16string name)
{
    UsnRecordSpec spec;
    spec.major_version = version;
    spec.frn = 100;
    spec.parent = 5;
    spec.reason = 0x80000200;
    spec.name = std::move(name);
    return spec;
}

// Only the two ends of the valid USN range are filled in; the other fields keep their defaults.
UsnJournalData data_of(const UsnJournalBuilder& journal)
{
    UsnJournalData data;
    data.first_usn = journal.first_usn();
    data.next_usn = journal.next_usn();
    return data;
}

struct Read {
    std::int64_t next_usn { 0 };
    std::vector<std::vector<std::uint8_t>> records;
};

// The next USN and the records of one output buffer.
Read split(std::span<const std::uint8_t> output)
{
    return Read { static_cast<std::int64_t>(core::load_le(output.data(), 8)),
        quillmar::testing::usn_output_records(output) };
}

// Makes a single call and passes a failure on unchanged, so tests can look at its status code. The
// output size is a parameter because it decides how many records fit.
JournalResult<Read> read(
    const UsnJournalBuilder& journal, ReadUsnJournalData request, std::size_t output_bytes = 0x40000)
{
    platform::MemoryReader stream(journal.stream());
    std::vector<std::uint8_t> output(output_bytes);
    const auto filled = read_journal_stream(stream, data_of(journal), request, output);
    if (!filled)
        return core::failure(filled.error());
    return split(std::span(output).first(*filled));
}

TEST(ReadJournalStream, ReturnsWholeRecordsFromTheFirstKeptUsnSkippingPadding)
{
    UsnJournalBuilder journal(0x10000);
    journal.append(named(2, u"a.txt"));
    UsnRecordSpec fifty_nine = named(2, u"b.txt");
    fifty_nine.record_length = 59;
    journal.append(fifty_nine);
    journal.append(named(3, u"c.txt"));
    journal.append(named(4, u""));
    // Enough records to fill the first page: the next one starts the second page after zero padding.
    for (int i = 0; i < 60; ++i)
        journal.append(named(2, u"filler-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u".txt"));

    // Start 0 lies below the first kept USN, 0x10000, so the read has to move up to that point
    // instead of failing.
    const auto got = read(journal, ReadUsnJournalData { .start_usn = 0 });
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->next_usn, journal.next_usn());
    EXPECT_EQ(got->records, journal.records());
}

TEST(ReadJournalStream, VersionTwoOnlyWhenCappedAtTwo)
{
    UsnJournalBuilder journal;
    journal.append(named(2, u"a.txt"));
    journal.append(named(3, u"b.txt"));
    journal.append(named(4, u""));
    // The version 3 and 4 records are passed over without ending the read.
    const auto got = read(journal, ReadUsnJournalData { .max_major_version = 2 });
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->records.size(), 1u);
    EXPECT_EQ(got->records[0], journal.records()[0]);
}

TEST(ReadJournalStream, ARecordCutByTheWindowStartsTheNextCall)
{
    UsnJournalBuilder journal;
    for (int i = 0; i < 5; ++i)
        journal.append(named(2, u"name.txt")); // 80 bytes each
    // The output has 200 bytes for records after its 8-byte header. Two records take 160; a third
    // would end at 240, so it is left out whole and next_usn is 160, its start.
    const auto first = read(journal, ReadUsnJournalData {}, 8 + 200);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->records.size(), 2u);
    EXPECT_EQ(first->next_usn, 160);
    const auto second = read(journal, ReadUsnJournalData { .start_usn = first->next_usn }, 8 + 200);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->records[0], journal.records()[2]);
}

TEST(ReadJournalStream, AStartInsideARecordFindsTheNextOne)
{
    UsnJournalBuilder journal;
    // The 19-character name takes 38 bytes after a 60-byte header, and 98 rounds up to 104, so the
    // second record starts at USN 104.
    for (int i = 0; i < 3; ++i)
        journal.append(named(2, u"report-0000001.docx"));
    // Starts 8 to 96 all fall inside the first record. Its remaining bytes must not be taken for a
    // record, and the search must come out at the second.
    for (std::int64_t inside = 8; inside < 104; inside += 8) {
        SCOPED_TRACE(inside);
        const auto got = read(journal, ReadUsnJournalData { .start_usn = inside }, 8 + 300);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        ASSERT_FALSE(got->records.empty());
        EXPECT_EQ(got->records.front(), journal.records()[1]);
    }
}

TEST(ReadJournalStream, Refusals)
{
    UsnJournalBuilder journal(4096);
    journal.append(named(2, u"a.txt"));
    struct Row {
        const char* name;
        ReadUsnJournalData request;
        std::size_t output_bytes;
        std::uint32_t code;
    };
    // NextUsn is itself outside the readable range, so starting there is already end of file. The
    // last row's 40 bytes leave 32 after the header, too few for the 72-byte record, and that is a
    // parameter error, not an empty success.
    const Row rows[] = {
        { "start at NextUsn", { .start_usn = journal.next_usn() }, 0x40000, journal_status::handle_eof },
        { "start past NextUsn", { .start_usn = journal.next_usn() + 4096 }, 0x40000, journal_status::handle_eof },
        { "versions 3 to 2", { .min_major_version = 3, .max_major_version = 2 }, 0x40000,
            journal_status::invalid_parameter },
        { "versions up to 1", { .min_major_version = 1, .max_major_version = 1 }, 0x40000,
            journal_status::invalid_parameter },
        { "output for no record", {}, 40, journal_status::invalid_parameter },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = read(journal, row.request, row.output_bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().code, row.code);
    }
}

TEST(ReadJournalStream, GarbageLengthsAreSteppedOverEightBytesAtATime)
{
    UsnJournalBuilder journal;
    journal.append(named(2, u"a.txt"));
    std::vector<std::uint8_t> stream = journal.stream();
    // A length of 4, then one running past the journal's end, before the record.
    std::vector<std::uint8_t> prefix(16, 0);
    // Offset 0 holds length 4, smaller than a record header, and offset 8 holds 0xFFFF, or 65535.
    // Neither length may be used as a step: 4 would break the 8-byte alignment and 65535 would
    // jump over the real record, which now begins at 16.
    prefix[0] = 4;
    prefix[8] = 0xFF;
    prefix[9] = 0xFF;
    stream.insert(stream.begin(), prefix.begin(), prefix.end());
    platform::MemoryReader reader(stream);
    UsnJournalData data;
    // The inserted prefix moves the end of the journal by 16 bytes, so the limit comes from the
    // changed stream and not from the builder.
    data.next_usn = static_cast<std::int64_t>(stream.size());
    std::vector<std::uint8_t> output(0x1000);
    const auto filled = read_journal_stream(reader, data, ReadUsnJournalData {}, output);
    ASSERT_TRUE(filled.has_value());
    const Read got = split(std::span(output).first(*filled));
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0], journal.records()[0]);
}

} // namespace
} // namespace quillmar::ntfs
