#include "ntfs/usn_pass.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scan_test_volume.h"
#include "support/empty_drive_table.h"
#include "support/fake_usn_journal.h"
#include "support/le_bytes.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::FakeUsnJournal;
using quillmar::testing::UsnJournalBuilder;
using quillmar::testing::UsnRecordSpec;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace reasons = quillmar::testing::usn_reasons;

constexpr std::uint64_t data_frn = 64;
constexpr std::uint64_t sub_frn = 66;
constexpr std::uint64_t other_frn = 70;
// The usual final record of a deletion carries both reasons; cases that need another mix pass
// their own.
constexpr std::uint32_t deleted = reasons::file_delete | reasons::close;

// The sequence numbers, 2 for the file and 1 for the parent, sit in the top 16 bits. Expected
// entries hold bare record numbers, so a pass that forgot to mask them off would fail.
UsnRecordSpec record(std::uint64_t frn, std::uint64_t parent, std::u16string name, std::uint32_t reason = deleted,
    std::uint16_t version = 2)
{
    UsnRecordSpec spec;
    spec.major_version = version;
    spec.frn = frn | (std::uint64_t { 2 } << 48);
    spec.parent = parent | (std::uint64_t { 1 } << 48);
    spec.reason = reason;
    spec.name = std::move(name);
    return spec;
}

// Version 4 records carry no file name, so such a deletion can be placed only by looking its
// record number up elsewhere.
UsnRecordSpec nameless(std::uint64_t frn, std::uint64_t parent, std::uint32_t reason = deleted)
{
    return record(frn, parent, u"", reason, 4);
}

// The scope of \Data (64) on E:, with \Data\Sub (66) below it; \Other (70) lies outside.
struct Scope {
    // The sets and the map use bare record numbers as keys. Each map value is the parent and the
    // folder's own name, so 66 resolves through 64 to Data\Sub.
    FrnSet scope_frns { data_frn, sub_frn };
    DirectoryMap dir_map { { data_frn, { 5, "Data" } }, { sub_frn, { data_frn, "Sub" } },
        { other_frn, { 5, "Other" } } };

    // The context points at this object's members, so the Scope must stay alive while the pass
    // runs. The folder is given twice, as a full reference with sequence 3 and as a bare number.
    UsnPassContext context(bool thorough = false, std::uint64_t folder_frn = data_frn) const
    {
        return UsnPassContext { "E:\\Data", folder_frn | (std::uint64_t { 3 } << 48), folder_frn, &scope_frns, &dir_map,
            thorough };
    }
};

// The record check stands in for the $MFT: record 300 is a deleted E:\Data\from-mft.txt.
struct RecordCheck {
    std::vector<std::vector<std::uint64_t>> calls;

    // The returned function captures this object and logs each batch before answering, so a test
    // can check how records were grouped into calls as well as what they gave. Numbers other than
    // 300 yield nothing, as if their $MFT records held no deleted file.
    PendingRecordCheck function()
    {
        return [this](const std::vector<std::uint64_t>& numbers, const RecordParseContext& parse) {
            calls.push_back(numbers);
            EXPECT_EQ(parse.scope_path, "E:\\Data");
            std::vector<DeletedEntry> found;
            for (std::uint64_t number : numbers) {
                if (number == 300)
                    found.push_back(DeletedEntry { std::nullopt, "E:\\Data\\from-mft.txt", 300, 0, data_frn });
            }
            return found;
        };
    }
};

// Keeps the outcome's order, which the tests compare along with the paths.
std::vector<std::string> paths_of(const UsnOutcome& outcome)
{
    std::vector<std::string> paths;
    for (const DeletedEntry& entry : outcome.entries)
        paths.push_back(entry.path);
    return paths;
}

JournalError error_of(std::uint32_t code, std::string message)
{
    return JournalError { code, std::move(message) };
}

TEST(QueryUsnDeletions, JournalEdgeCases)
{
    struct Row {
        const char* name;
        std::vector<UsnRecordSpec> records;
        std::vector<std::string> paths;
        std::string text;
        /// What reached the record check, call by call.
        std::vector<std::vector<std::uint64_t>> checked {};
        std::function<void(FakeUsnJournal&)> setup {};
        bool thorough { false };
        std::function<void(const FakeUsnJournal&, const UsnOutcome&)> verify {};
    };
    // The fixed header takes 60 bytes in version 2 and 76 in version 3, so lengths 59 and 72 are
    // both just too small to be real. A length that is present but impossible must not stop the
    // walk.
    UsnRecordSpec fifty_nine = record(210, data_frn, u"cut.txt");
    fifty_nine.record_length = 59;
    UsnRecordSpec short_v3 = record(211, data_frn, u"cut.txt", deleted, 3);
    short_v3.record_length = 72;
    // Here the record length is sound but the name claims 400 bytes, far more than the record
    // holds. Taking the name would read into the records that follow.
    UsnRecordSpec name_past = record(212, data_frn, u"past.txt");
    name_past.name_length_bytes = 400;
    // Hints about parents are kept up to 8192 record numbers from the folder. 64 + 8192 = 8256 is
    // the last inside and 8257 the first outside.
    const std::uint64_t far_frn = data_frn + 8193;
    const std::uint64_t near_frn = data_frn + 8192;

    // A row passes if the paths, the status text and the batches sent to the record check all
    // match. An entry found by both reads is listed and counted once, which is why a single
    // deletion gives 1 in the text. With nothing found, the text says "yet; continuing" as long as
    // the journal's range was known.
    const Row rows[] = {
        { "version 2 delete", { record(200, data_frn, u"a.txt") }, { "E:\\Data\\a.txt" },
            "USN found 1 deletion records" },
        { "version 3 rename below a subfolder", { record(201, sub_frn, u"b.txt", reasons::rename_old_name, 3) },
            { "E:\\Data\\Sub\\b.txt" }, "USN found 1 deletion records" },
        { "version 4 delete reaches the record check", { nameless(300, data_frn) }, { "E:\\Data\\from-mft.txt" },
            "USN found 1 deletion records", { { 300 } } },
        { "version 4 then a bare CLOSE name of the same record",
            { nameless(301, data_frn), record(301, data_frn, u"late.txt", reasons::close) }, { "E:\\Data\\late.txt" },
            "USN found 1 deletion records",
            // The second read meets the name under a key it already has, so the record stays pending there.
            { { 301 } } },
        { "version 4 outside the scope stays out", { nameless(302, other_frn) }, {},
            "USN no deletion records yet; continuing" },
        { "CLOSE alone is no candidate", { record(203, data_frn, u"c.txt", reasons::close) }, {},
            "USN no deletion records yet; continuing" },
        { "CLOSE with DATA_EXTEND qualifies",
            { record(204, data_frn, u"grown.txt", reasons::close | reasons::data_extend) }, { "E:\\Data\\grown.txt" },
            "USN found 1 deletion records" },
        { "RecordLength 59 is stepped over", { fifty_nine, record(205, data_frn, u"d.txt") }, { "E:\\Data\\d.txt" },
            "USN found 1 deletion records" },
        { "short version 3 at the end is stepped over", { record(206, data_frn, u"e.txt"), short_v3 },
            { "E:\\Data\\e.txt" }, "USN found 1 deletion records" },
        { "name past the record is skipped whole", { name_past, record(207, data_frn, u"f.txt") },
            { "E:\\Data\\f.txt" }, "USN found 1 deletion records" },
        { "the scope folder's own deletion", { record(data_frn, 5, u"Data") }, {},
            "USN no deletion records yet; continuing" },
        { "parent outside the scope", { record(208, other_frn, u"x.txt") }, {},
            "USN no deletion records yet; continuing" },
        // Thorough takes any parent; one the directory map does not know leaves the name below the folder.
        { "parent outside the scope, thorough", { record(208, 90, u"x.txt") }, { "E:\\Data\\x.txt" },
            "USN found 1 deletion records", {}, {}, true },
        { "one entry from both reads and the record check",
            { record(300, data_frn, u"from-mft.txt"), nameless(300, data_frn) }, { "E:\\Data\\from-mft.txt" },
            "USN found 1 deletion records", { { 300 } } },
        { "Chinese name", { record(209, data_frn, u"\u62a5\u544a.txt") }, { "E:\\Data\\\u62a5\u544a.txt" },
            "USN found 1 deletion records" },
        { "a name that is a path", { record(220, data_frn, u"Sub\\g.txt"), record(221, data_frn, u"E:/Data/h.txt") },
            { "E:\\Data\\Sub\\g.txt", "E:\\Data\\h.txt" }, "USN found 2 deletion records" },
        { "a path climbing out of the scope is refused",
            { record(222, data_frn, u"E:\\Data\\..\\..\\x.txt"), record(223, data_frn, u"Sub\\..\\..\\y.txt"),
                record(224, data_frn, u"Sub\\a\u0001b.txt") },
            {}, "USN no deletion records yet; continuing" },
        { "a plain name made safe", { record(225, data_frn, u"a:b.txt") }, { "E:\\Data\\a_b.txt" },
            "USN found 1 deletion records" },
        { "8193 away notes no hints but is an entry",
            { record(far_frn, data_frn, u"far.txt"), record(near_frn, data_frn, u"near.txt") },
            { "E:\\Data\\far.txt", "E:\\Data\\near.txt" }, "USN found 2 deletion records", {}, {}, false,
            [&](const FakeUsnJournal&, const UsnOutcome& outcome) {
                // An entry's name always joins the hints; only a record near the folder also gives its parent.
                EXPECT_TRUE(outcome.hints.names_by_record.contains(far_frn));
                // The far record still becomes an entry and adds its name; just its parent is held
                // back.
                EXPECT_FALSE(outcome.hints.parent_by_record.contains(far_frn));
                ASSERT_TRUE(outcome.hints.parent_by_record.contains(near_frn));
                EXPECT_EQ(outcome.hints.parent_by_record.at(near_frn), data_frn);
            } },
        { "version 2 retry after an invalid parameter at version 4",
            { record(226, data_frn, u"v2.txt"), record(227, data_frn, u"v3.txt", deleted, 3) }, { "E:\\Data\\v2.txt" },
            "USN found 1 deletion records", {},
            [](FakeUsnJournal& journal) {
                // Fails when version 4 is asked for and works otherwise, like a system that knows
                // no version 4. The retry is capped at 2, so the version 3 record in this row is
                // never delivered and v3.txt is missing.
                journal.read_failure = [](const ReadUsnJournalData& request) -> std::optional<JournalError> {
                    if (request.max_major_version == 4)
                        return error_of(journal_status::invalid_parameter, "The parameter is incorrect.");
                    return std::nullopt;
                };
            },
            false,
            [](const FakeUsnJournal& journal, const UsnOutcome&) {
                ASSERT_GE(journal.reads.size(), 2u);
                EXPECT_EQ(journal.reads[0].max_major_version, 4);
                EXPECT_EQ(journal.reads[1].max_major_version, 2);
                // The retry must repeat the same start; moving on after the refused call would
                // lose the records it never returned.
                EXPECT_EQ(journal.reads[1].start_usn, journal.reads[0].start_usn);
            } },
        { "Chinese access denied", { record(228, data_frn, u"a.txt") }, {}, "USN log failed: Access denied", {},
            [](FakeUsnJournal& journal) {
                // The query itself fails, so no range is known and no record is read. The message
                // is in Chinese, and the status text must still come out as the English
                // access-denied form.
                journal.query_failure = [](int) -> std::optional<JournalError> {
                    return error_of(journal_status::access_denied, "\u62d2\u7edd\u8bbf\u95ee\u3002");
                };
            } },
        { "English invalid parameter of the enumeration", {}, {}, "USN enumeration failed", {},
            [](FakeUsnJournal& journal) {
                // The journal is empty and readable here, so the enumeration is the only source of
                // an error.
                journal.enum_failure = [](const MftEnumData&) -> std::optional<JournalError> {
                    return error_of(journal_status::invalid_parameter, "The parameter is incorrect.");
                };
            } },
        { "a failed read", { record(229, data_frn, u"a.txt") }, {}, "USN enumeration failed", {},
            [](FakeUsnJournal& journal) {
                journal.read_failure = [](const ReadUsnJournalData&) -> std::optional<JournalError> {
                    return journal_error(journal_status::io_device);
                };
            },
            false,
            [](const FakeUsnJournal&, const UsnOutcome& outcome) {
                // The stored error is the control's name, a colon and the system's message. Though
                // the journal read failed and not the enumeration, the status text takes the
                // enumeration form, which serves for errors other than denied access.
                EXPECT_EQ(outcome.journal_error,
                    "READ_USN_JOURNAL: The request could not be performed because of an I/O device error.");
            } },
        { "a first query that fails is asked again", { record(230, data_frn, u"a.txt") }, { "E:\\Data\\a.txt" },
            "USN found 1 deletion records", {},
            [](FakeUsnJournal& journal) {
                // The fake numbers its queries from 0, so the first fails and the second succeeds.
                journal.query_failure = [](int call) -> std::optional<JournalError> {
                    if (call == 0)
                        return journal_error(journal_status::journal_not_active);
                    return std::nullopt;
                };
            },
            false,
            [](const FakeUsnJournal& journal, const UsnOutcome& outcome) {
                EXPECT_EQ(journal.queries, 2);
                // The second query is enough to read records, but the outcome still leaves the
                // range empty. The first failure is not kept as an error once the journal could be
                // read.
                EXPECT_FALSE(outcome.first_usn.has_value());
                EXPECT_FALSE(outcome.journal_error.has_value());
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting at 0x10000 instead of 0 makes the pass take its start from the queried range.
        UsnJournalBuilder builder(0x10000);
        for (const UsnRecordSpec& spec : row.records)
            builder.append(spec);
        FakeUsnJournal journal(builder);
        // Failures are installed before the query, since the fake consults them on its first call.
        if (row.setup)
            row.setup(journal);
        const Scope scope;
        RecordCheck check;
        const UsnOutcome outcome = query_usn_deletions(journal, scope.context(row.thorough), check.function());
        EXPECT_THAT(paths_of(outcome), ElementsAreArray(row.paths));
        EXPECT_EQ(usn_outcome_text(outcome), row.text);
        // Rows without a list expect no call at all, so the record check must not be run with an
        // empty batch.
        EXPECT_EQ(check.calls, row.checked);
        if (row.verify)
            row.verify(journal, outcome);
    }
}

TEST(QueryUsnDeletions, EntriesCarryRecordAndParentWithoutTimeOrSize)
{
    UsnJournalBuilder builder;
    builder.append(record(200, sub_frn, u"a.txt"));
    FakeUsnJournal journal(builder);
    const Scope scope;
    RecordCheck check;
    const UsnOutcome outcome = query_usn_deletions(journal, scope.context(), check.function());
    // The journal gives neither a deletion time nor a size, so these stay nullopt and 0. The
    // parent is the subfolder 66 and not the scope folder, and both numbers have lost their
    // sequence part.
    EXPECT_THAT(outcome.entries, ElementsAre(DeletedEntry { std::nullopt, "E:\\Data\\Sub\\a.txt", 200, 0, sub_frn }));
    // The journal is read twice, yet the record counts once.
    EXPECT_EQ(outcome.journal_count, 1u);
    EXPECT_EQ(outcome.enum_count, 0u);
    EXPECT_EQ(outcome.first_usn, 0);
    EXPECT_EQ(outcome.next_usn, builder.next_usn());
}

TEST(QueryUsnDeletions, AnEmptyJournalIsNotRead)
{
    // First and next USN are both 4096. An empty range is no error: the read is left out, while
    // the enumeration still runs once.
    FakeUsnJournal journal(UsnJournalBuilder(4096));
    const Scope scope;
    RecordCheck check;
    const UsnOutcome outcome = query_usn_deletions(journal, scope.context(), check.function());
    EXPECT_TRUE(journal.reads.empty());
    EXPECT_EQ(journal.enumerations.size(), 1u);
    EXPECT_EQ(usn_outcome_text(outcome), "USN no deletion records yet; continuing");
}

TEST(QueryUsnDeletions, ReadsOnlyTheLastEightMillionUsnsTwice)
{
    // A record, nine million bytes of padding, then another record.
    UsnJournalBuilder big;
    big.append(record(200, data_frn, u"a.txt"));
    big.pad_to(9'000'000);
    big.append(record(201, data_frn, u"b.txt"));
    FakeUsnJournal journal(big);
    const Scope scope;
    RecordCheck check;
    const UsnOutcome outcome = query_usn_deletions(journal, scope.context(), check.function());
    // Each read walks 256 KiB of zeros per call up to the record; both start at the same place.
    std::int64_t const start = big.next_usn() - 8'000'000;
    ASSERT_FALSE(journal.reads.empty());
    EXPECT_EQ(journal.reads[0].start_usn, start);
    // Two requests with this start mean two full passes; the calls that continue a pass start
    // further on.
    EXPECT_EQ(std::count_if(journal.reads.begin(), journal.reads.end(),
                  [&](const ReadUsnJournalData& read) { return read.start_usn == start; }),
        2);
    // The request has to carry the id that the query returned, so that it names the journal whose
    // range was used.
    EXPECT_EQ(journal.reads[0].usn_journal_id, 0x01D9A5B4C3D2E1F0u);
    EXPECT_THAT(paths_of(outcome), ElementsAre("E:\\Data\\b.txt"));
}

TEST(QueryUsnDeletions, EnumeratesAroundTheFolderAndStops)
{
    struct Row {
        const char* name;
        std::uint64_t folder_frn;
        bool thorough;
        std::uint64_t first_start;
        std::size_t calls;
    };
    // The start is 4096 records before the folder and never below 0: folder 64 gives 0, and 10000
    // gives 5904. Without thorough, one call is enough and record 60000 is left alone; thorough
    // starts at 0 and goes on to a second call.
    const Row rows[] = {
        { "near the start", data_frn, false, 0, 1 },
        { "far in", 10000, false, 10000 - 4096, 1 },
        { "thorough from 0", 10000, true, 0, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeUsnJournal journal(UsnJournalBuilder {});
        journal.enumerate(6000 | (1ull << 48), 5, u"a.txt");
        journal.enumerate(60000 | (1ull << 48), 5, u"b.txt");
        const Scope scope;
        RecordCheck check;
        (void)query_usn_deletions(journal, scope.context(row.thorough, row.folder_frn), check.function());
        ASSERT_FALSE(journal.enumerations.empty());
        EXPECT_EQ(journal.enumerations[0].start_file_reference_number, row.first_start);
        EXPECT_EQ(journal.enumerations[0].max_major_version, 4);
        EXPECT_EQ(journal.enumerations.size(), row.calls);
    }
}

// An enumeration whose next start does not move forward would ask for the same records forever.
class StuckEnumeration final : public UsnJournalControls {
public:
    int calls { 0 };
    // Query and read both report an inactive journal, which leaves the enumeration as the sole
    // part under test.
    JournalResult<UsnJournalData> query_journal() override
    {
        return core::failure(journal_error(journal_status::journal_not_active));
    }
    JournalResult<std::size_t> read_journal(const ReadUsnJournalData&, std::span<std::uint8_t>) override
    {
        return core::failure(journal_error(journal_status::journal_not_active));
    }
    JournalResult<std::size_t> enum_usn_data(const MftEnumData& request, std::span<std::uint8_t> output) override
    {
        ++calls;
        std::vector<std::uint8_t> next;
        // Writes the requested start back as the next start and adds no record, so the 8 bytes
        // returned are a valid but useless answer.
        quillmar::testing::put_le(next, 0, request.start_file_reference_number, 8);
        std::copy(next.begin(), next.end(), output.begin());
        return std::size_t { 8 };
    }
};

TEST(QueryUsnDeletions, AnEnumerationThatDoesNotMoveForwardEnds)
{
    StuckEnumeration journal;
    const Scope scope;
    // Thorough is the mode that keeps calling, so it is the one that could loop here. No record
    // ever turns up, so an empty record check will do.
    const UsnOutcome outcome = query_usn_deletions(journal, scope.context(true), {});
    // One answer without progress must be enough to stop; a second identical request would bring
    // the same reply.
    EXPECT_EQ(journal.calls, 1);
    EXPECT_EQ(usn_outcome_text(outcome), "USN enumeration failed");
}

TEST(QueryUsnDeletions, HintsStopTakingNewRecordsAtTheirLimit)
{
    RecordHints hints;
    // Numbers 0 to 63 fill the 64 places, so record 1000 finds no room on the next call.
    for (std::uint64_t frn = 0; frn < 64; ++frn)
        usn_candidate_filter(hints, frn, "a.txt", false);
    usn_candidate_filter(hints, 1000, "a.txt", false);
    EXPECT_EQ(hints.names_by_record.size(), 64u);
    // Record 3 already has a place, so the limit does not stop it from gaining another name. The
    // folder part is cut off and b.txt remains.
    usn_candidate_filter(hints, 3, "dir\\b.txt", false);
    EXPECT_TRUE(hints.names_by_record.at(3).contains("b.txt"));
    // With the last argument true the record gets in although the limit is reached. The call for
    // 2000 shows that this does not override the refusal of main.rlib.
    usn_candidate_filter(hints, 1000, "a.txt", true);
    EXPECT_TRUE(hints.names_by_record.contains(1000));
    usn_candidate_filter(hints, 2000, "main.rlib", true);
    EXPECT_FALSE(hints.names_by_record.contains(2000));
}

TEST(QueryUsnDeletions, WithoutADriveLetterTheOutcomeIsEmpty)
{
    const quillmar::testing::EmptyDriveTable no_drives;
    // A path without a drive letter names no volume to ask, and that counts as an empty success. A
    // letter with no volume behind it, as with Q: below, is an error instead.
    const auto outcome = query_usn_deletions("\\Data", 64, 64, nullptr, nullptr, false, NtfsScanEnvironment {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->entries.empty());
    EXPECT_EQ(usn_outcome_text(*outcome), "USN no deletion records");
    EXPECT_FALSE(query_usn_deletions("Q:\\Data", 64, 64, nullptr, nullptr, false, NtfsScanEnvironment {}).has_value());
}

TEST(QueryUsnDeletions, AVolumeWithoutAJournalStillEnumerates)
{
    const testing::ScanTestVolume volume;
    const NtfsScanEnvironment environment = volume.environment();
    // Null takes the place of the scope set and the directory map, so this overload must work
    // without either.
    const auto outcome = query_usn_deletions("E:\\Data", testing::ScanTestVolume::data_frn | (3ull << 48),
        testing::ScanTestVolume::data_frn, nullptr, nullptr, false, environment);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_FALSE(outcome->first_usn.has_value());
    EXPECT_EQ(outcome->journal_error, "QUERY_USN_JOURNAL: The volume change journal is not active.");
    // The enumeration ran without error and found nothing deleted. The status text reads as a
    // failure only because of the journal's error.
    EXPECT_FALSE(outcome->enum_error.has_value());
    EXPECT_EQ(usn_outcome_text(*outcome), "USN enumeration failed");
}

TEST(UsnOutcomeText, Forms)
{
    struct Row {
        const char* name;
        UsnOutcome outcome;
        std::string text;
    };
    UsnOutcome found;
    found.enum_count = 2;
    found.journal_count = 3;
    UsnOutcome known;
    // A range of 0 to 0 still counts as known, since what matters is that the values are set and
    // not that they differ from 0.
    known.first_usn = 0;
    known.next_usn = 0;
    UsnOutcome denied;
    denied.journal_error = "READ_USN_JOURNAL: Permission denied";
    UsnOutcome chinese;
    chinese.enum_error = "ENUM_USN_DATA: \u6743\u9650\u4e0d\u8db3";
    UsnOutcome other;
    // Both errors are present, and the journal's alone would give the access-denied text. The
    // enumeration's error is looked at first, so the general failure text is expected.
    other.enum_error = "ENUM_USN_DATA: The parameter is incorrect.";
    other.journal_error = "READ_USN_JOURNAL: Access is denied.";
    // Found records are the sum of both sources, 2 + 3 = 5.
    const Row rows[] = {
        { "found", found, "USN found 5 deletion records" },
        { "nothing, journal known", known, "USN no deletion records yet; continuing" },
        { "nothing known", UsnOutcome {}, "USN no deletion records" },
        { "Permission denied", denied, "USN log failed: Access denied" },
        { "Chinese rights", chinese, "USN log failed: Access denied" },
        { "the enumeration's error wins", other, "USN enumeration failed" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(usn_outcome_text(row.outcome), row.text);
    }
}

TEST(UsnPass, MapKeysConsumeTheMap)
{
    // The map has to be moved in, and its order is unspecified, so the keys are compared as a set.
    std::unordered_map<std::uint64_t, int> journal { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    EXPECT_THAT(usn_map_keys(std::move(journal)), ::testing::UnorderedElementsAre(1u, 2u, 3u));
}

} // namespace
} // namespace quillmar::ntfs
