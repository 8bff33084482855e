/*
 * Walks a fake USN journal and counts how its records relate to one folder. Records are written to
 * a UsnJournalBuilder, served by a FakeUsnJournal and totalled by debug_usn_query, and the tests
 * compare the totals and the reads that the fake logged. The later tests inject failures through
 * the fake's read_failure hook to follow the query's choice of start position and record version.
 * Some refusals lead to another attempt, an end of file ends the walk normally, and other errors
 * fail the query.
 */
#include "probe/debug_usn_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_usn_journal.h"
#include "support/result_matchers.h"

namespace quillmar::probe {
namespace {

using quillmar::testing::FakeUsnJournal;
using quillmar::testing::IsError;
using quillmar::testing::IsOk;
using quillmar::testing::UsnJournalBuilder;
using quillmar::testing::UsnRecordSpec;
namespace reasons = quillmar::testing::usn_reasons;

constexpr std::uint64_t folder = 64;
constexpr std::uint64_t sub_folder = 67;
// The full reference carries sequence number 3 above bit 48; the second member is the bare record
// number.
const ntfs::FolderFileId folder_id { folder | (std::uint64_t { 3 } << 48), folder };

UsnRecordSpec named(
    std::uint64_t frn, std::uint64_t parent, std::uint32_t reason, std::u16string name, std::uint16_t version = 3)
{
    UsnRecordSpec spec;
    spec.major_version = version;
    spec.frn = frn;
    spec.parent = parent;
    spec.reason = reason;
    spec.name = std::move(name);
    return spec;
}

// Version 4 records carry no file name, so the query can only place them by record and parent
// number until a named record for the same file turns up.
UsnRecordSpec nameless(std::uint64_t frn, std::uint64_t parent, std::uint32_t reason)
{
    UsnRecordSpec spec;
    spec.major_version = 4;
    spec.frn = frn;
    spec.parent = parent;
    spec.reason = reason;
    return spec;
}

// The first four count named records, except that accepted also takes in nameless deletions once
// they are paired; unpaired covers the version 4 records left over.
struct Counts {
    std::uint32_t parsed, delete_reason, parent_match, accepted;
    std::uint64_t unpaired;
};

Counts counts_of(const UsnDebugReport& report)
{
    return { report.parsed, report.delete_reason, report.parent_match, report.accepted, report.unpaired_v4 };
}

void expect_counts(const UsnDebugReport& report, Counts expected)
{
    // Each field is checked on its own, so a failure names the counter that is off and still shows
    // the others.
    const Counts got = counts_of(report);
    EXPECT_EQ(got.parsed, expected.parsed);
    EXPECT_EQ(got.delete_reason, expected.delete_reason);
    EXPECT_EQ(got.parent_match, expected.parent_match);
    EXPECT_EQ(got.accepted, expected.accepted);
    EXPECT_EQ(got.unpaired, expected.unpaired);
}

TEST(DebugUsnQuery, CountsEachNamedRecordByTheScansRule)
{
    struct Row {
        const char* name;
        std::vector<UsnRecordSpec> records;
        Counts counts;
    };
    // The counters are independent. A create without close matches the parent but has no deletion
    // reason (1, 0, 1, 0), while a paired deletion is accepted although the named record's own
    // parent, 9999, matches nothing, because the nameless record supplied the folder. In the
    // unpaired row, file 106 counts once despite two records, 107 adds one and 108 lies in a
    // subfolder, giving 2.
    const Row rows[] = {
        { "a file deleted in the folder", { named(100, folder, reasons::file_delete | reasons::close, u"a.txt") },
            { 1, 1, 1, 1, 0 } },
        { "a rename inside the folder: each record once",
            { named(101, folder, reasons::rename_old_name, u"old.txt"),
                named(101, folder, reasons::rename_new_name, u"new.txt") },
            { 2, 2, 2, 2, 0 } },
        { "a record about the folder itself is never accepted",
            { named(folder, 5, reasons::file_delete, u"Data"), named(folder, folder, reasons::file_delete, u"x") },
            { 2, 2, 1, 0, 0 } },
        { "a file in a subfolder", { named(102, sub_folder, reasons::file_delete, u"b.bin") }, { 1, 1, 0, 0, 0 } },
        { "a live change only", { named(103, folder, reasons::data_extend | reasons::close, u"c.txt") },
            { 1, 1, 1, 1, 0 } },
        { "a create without close is no deletion", { named(104, folder, reasons::file_create, u"d.txt") },
            { 1, 0, 1, 0, 0 } },
        { "a nameless deletion paired by a later named record",
            { nameless(105, folder, reasons::file_delete), named(105, 9999, reasons::close, u"e.txt") },
            { 1, 0, 0, 1, 0 } },
        { "nameless deletions left unpaired count once per record",
            { nameless(106, folder, reasons::file_delete), nameless(106, folder, reasons::file_delete),
                nameless(107, folder, reasons::file_delete), nameless(108, sub_folder, reasons::file_delete) },
            { 0, 0, 0, 0, 2 } },
        { "version 2 records too", { named(109, folder, reasons::file_delete, u"f.txt", 2) }, { 1, 1, 1, 1, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting at 4096 rather than 0 shows that the reported first USN comes from the journal.
        UsnJournalBuilder builder(4096);
        for (const UsnRecordSpec& spec : row.records)
            builder.append(spec);
        FakeUsnJournal journal(builder);
        const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
        ASSERT_THAT(report, IsOk());
        EXPECT_EQ(report->dir_frn, folder);
        EXPECT_EQ(report->dir_ref, folder_id.file_ref);
        EXPECT_EQ(report->first_usn, 4096);
        EXPECT_EQ(report->next_usn, builder.next_usn());
        expect_counts(*report, row.counts);
    }
}

TEST(DebugUsnQuery, AnEmptyJournalIsNotReadAtAll)
{
    UsnJournalBuilder builder(4096);
    FakeUsnJournal journal(builder);
    const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
    ASSERT_THAT(report, IsOk());
    // First and next USN are equal in an empty journal, so there is no range to ask for.
    EXPECT_TRUE(journal.reads.empty());
    expect_counts(*report, { 0, 0, 0, 0, 0 });
}

TEST(DebugUsnQuery, LooksOnlyAtTheNewestEightMillionUsns)
{
    UsnJournalBuilder builder(0);
    builder.append(named(110, folder, reasons::file_delete, u"old.txt"));
    // Puts more than the window's length between the two records, so old.txt near USN 0 falls
    // outside it and new.txt inside.
    builder.pad_to(9'000'000);
    builder.append(named(111, folder, reasons::file_delete, u"new.txt"));
    FakeUsnJournal journal(builder);
    const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
    ASSERT_THAT(report, IsOk());
    ASSERT_FALSE(journal.reads.empty());
    // The window is measured back from the journal's end, not from its first record.
    EXPECT_EQ(journal.reads.front().start_usn, builder.next_usn() - debug_usn_window);
    expect_counts(*report, { 1, 1, 1, 1, 0 });
}

TEST(DebugUsnQuery, InvalidParameterLowersTheVersionThenRestartsOnce)
{
    UsnJournalBuilder builder(0);
    // Written as version 2, so the records can still be returned once the query has lowered its
    // highest accepted version.
    builder.append(named(112, folder, reasons::file_delete, u"early.txt", 2));
    builder.pad_to(9'000'000);
    builder.append(named(113, folder, reasons::file_delete, u"late.txt", 2));
    FakeUsnJournal journal(builder);
    int refusals = 0;
    journal.read_failure = [&](const ntfs::ReadUsnJournalData& request) -> std::optional<ntfs::JournalError> {
        // Version 4 is refused always, and the window's own start once at version 2.
        if (request.max_major_version == 4 || (request.start_usn > 0 && refusals++ == 0))
            return ntfs::journal_error(ntfs::journal_status::invalid_parameter);
        return std::nullopt;
    };
    const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
    ASSERT_THAT(report, IsOk());
    ASSERT_GE(journal.reads.size(), 3u);
    EXPECT_EQ(journal.reads[0].max_major_version, 4);
    EXPECT_EQ(journal.reads[1].max_major_version, 2);
    // Only the version changes on the first retry; the start moves in the step after it.
    EXPECT_EQ(journal.reads[1].start_usn, journal.reads[0].start_usn);
    EXPECT_EQ(journal.reads[2].start_usn, 0);
    // The restart reads from the first USN past the window's start.
    expect_counts(*report, { 2, 2, 2, 2, 0 });
}

TEST(DebugUsnQuery, OtherReadErrorsFailTheQueryAndEndOfFileEndsTheWalk)
{
    UsnJournalBuilder builder(0);
    builder.append(named(114, folder, reasons::file_delete, u"a.txt"));
    {
        FakeUsnJournal journal(builder);
        journal.read_failure = [](const ntfs::ReadUsnJournalData&) -> std::optional<ntfs::JournalError> {
            return ntfs::journal_error(ntfs::journal_status::io_device);
        };
        const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
        ASSERT_THAT(report, IsError(core::ErrorCode::Io));
        // The prefix tells which of the two journal calls failed, as both give the same error
        // code.
        EXPECT_THAT(report.error().message, ::testing::StartsWith("READ_USN_JOURNAL: "));
    }
    {
        FakeUsnJournal journal(builder);
        journal.read_failure = [](const ntfs::ReadUsnJournalData&) -> std::optional<ntfs::JournalError> {
            return ntfs::journal_error(ntfs::journal_status::handle_eof);
        };
        const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
        ASSERT_THAT(report, IsOk());
        // The journal does hold a record, but the end of file comes with the first read, so the
        // counts stay at zero and the query still succeeds.
        expect_counts(*report, { 0, 0, 0, 0, 0 });
    }
    {
        // Made without a builder, the fake fails the opening query, so the error appears before
        // any record is read.
        FakeUsnJournal journal;
        const auto report = debug_usn_query(journal, "E:\\Data", folder_id);
        ASSERT_THAT(report, IsError(core::ErrorCode::Io));
        EXPECT_THAT(report.error().message, ::testing::StartsWith("QUERY_USN_JOURNAL: "));
    }
}

} // namespace
} // namespace quillmar::probe
