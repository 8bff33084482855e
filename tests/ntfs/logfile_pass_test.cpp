/*
 * Checks how deleted files are recovered from $LogFile records and from repeated $MFT reads, both
 * in single helper functions and through logfile_pass. Log bytes from sample_log or
 * windows_deletion_log go into a Volume; a PassContext opens that volume, resolves the scope of
 * E:\Data and builds the PhaseContext that the stage under test works on and leaves its accepted
 * entries in. Its clock moves only when the code under test sleeps, so budgets and attempts come
 * out the same on each run. Entries gather in the context, so each row of a table gets a
 * PassContext of its own.
 */
#include "ntfs/logfile_pass.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs/candidate_filter.h"
#include "ntfs/directory_scope.h"
#include "scan_test_volume.h"
#include "support/logfile_page_builder.h"
#include "support/recording_progress.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::directory_name_flags;
using quillmar::testing::file_name_redo;
using quillmar::testing::index_entry_redo;
using quillmar::testing::log_record_bytes;
using quillmar::testing::logged_deletion;
using quillmar::testing::LogPageBuilder;
using quillmar::testing::LogPagesBuilder;
using quillmar::testing::LogRecordSpec;
using quillmar::testing::target_file_record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Volume = testing::ScanTestVolume;
using namespace std::chrono_literals;

constexpr std::uint64_t vanished_frn = 80;

// Counts the reads that reach the volume, to tell the retry's attempts apart.
class CountingReader final : public platform::RandomAccessReader {
public:
    explicit CountingReader(platform::RandomAccessReader& inner)
        : m_inner(inner)
    {
    }
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // Counted before the call is passed on, so a read that fails counts like one that
        // succeeds. The count is of calls, not bytes, and the retry tests take one call per file
        // record.
        ++reads;
        return m_inner.read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_inner.size_bytes(); }
    int reads { 0 };

private:
    platform::RandomAccessReader& m_inner;
};

// Makes a log record whose deletion data sits in the redo part. An empty name means a record
// without a name value: the redo data is then eight zero bytes and parent goes unused.
std::vector<std::uint8_t> log_record(
    std::uint16_t operation, std::uint64_t record, std::uint64_t parent, const std::u16string& name)
{
    LogRecordSpec spec;
    spec.redo_operation = operation;
    target_file_record(spec, record, testing::TestVolume::cluster_bytes, 1024);
    spec.redo_data = name.empty() ? std::vector<std::uint8_t>(8, 0) : file_name_redo(parent, name);
    return log_record_bytes(spec);
}

// Two log pages: gone.txt (70) freed and named, a record that no longer reads (80) named below \Data, and a name
// without a record.
std::vector<std::uint8_t> sample_log()
{
    LogPageBuilder page(0xFF);
    // Operations 3 and 6 both target record 70, and the pass makes one entry of them. The four
    // records here therefore come to a logfile count of 2: gone.txt and vanished.txt.
    EXPECT_TRUE(page.append(log_record(3, Volume::gone_frn, 0, u"")));
    EXPECT_TRUE(page.append(log_record(6, Volume::gone_frn, Volume::data_frn, u"gone.txt")));
    EXPECT_TRUE(page.append(log_record(6, vanished_frn, Volume::data_frn, u"vanished.txt")));
    // Record 4 belongs to the volume's own metadata, so the number is not taken as the file's.
    // With no record to tie it to, the name adds no entry to the output.
    EXPECT_TRUE(page.append(log_record(6, 4, Volume::data_frn, u"no-record.txt")));
    std::vector<std::uint8_t> log(4096, 0xFF);
    log.insert(log.end(), page.bytes().begin(), page.bytes().end());
    return log;
}

// One PhaseContext on the folder scope of E:\Data, with an injected clock and sleep.
class PassContext {
public:
    explicit PassContext(const Volume& volume)
        : m_environment(volume.environment())
    {
        auto opened = m_environment.open_volume('E');
        EXPECT_TRUE(opened.has_value());
        m_volume = std::make_unique<NtfsVolume>(std::move(*opened));
        auto scope = build_dir_frn_map("E:\\Data", *m_volume, m_environment);
        EXPECT_TRUE(scope.has_value());
        m_scope = std::move(*scope);
        // Made only after the volume is opened and the scope is built, so the reads of those steps
        // are not counted and reads() starts at 0 for the stage under test.
        m_counting = std::make_unique<CountingReader>(m_volume->opened.reader());
        m_mft = std::make_unique<MftReader>(m_volume->mft->with_reader(*m_counting));
        m_probe = [](const std::string&) { return false; };
        // The clock and sleep callbacks capture this, so the PassContext must stay at one address
        // for as long as the context is in use.
        m_context = std::make_unique<PhaseContext>(PhaseContext { .mft = *m_mft,
            .volume = m_volume->opened,
            .letter = 'E',
            .deadline = ScanDeadline { m_now, std::chrono::hours(1), [this] { return m_now; } },
            .hints = nullptr,
            .scope = m_scope,
            .options = m_options,
            .path_exists = m_probe,
            .progress = progress,
            .stats = stats,
            .sleep = [this](std::chrono::nanoseconds pause) {
                // Instead of waiting, the pause is noted and added to m_now. Nothing else moves
                // that clock, so a retry with two pauses of 200 ms sees exactly 400 ms go by.
                sleeps.push_back(pause);
                m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause);
            } });
    }

    PhaseContext& context() { return *m_context; }
    const std::vector<DeletedEntry>& output() const { return m_context->accepted.items(); }
    int reads() const { return m_counting->reads; }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> found;
        for (const DeletedEntry& entry : output())
            found.push_back(entry.path);
        return found;
    }

    quillmar::testing::RecordingProgress progress;
    MftPhaseStats stats;
    std::vector<std::chrono::nanoseconds> sleeps;

private:
    NtfsScanEnvironment m_environment;
    std::unique_ptr<NtfsVolume> m_volume;
    DirectoryScope m_scope;
    MftScanOptions m_options { mft_options_folder(false) };
    std::unique_ptr<CountingReader> m_counting;
    std::unique_ptr<MftReader> m_mft;
    LivePathProbe m_probe;
    std::chrono::steady_clock::time_point m_now {};
    // Declared last and so destroyed first, before the members that it and its callbacks refer to.
    std::unique_ptr<PhaseContext> m_context;
};

TEST(LogfilePass, CollectsUnreadRecordsAndCandidates)
{
    const std::unordered_map<std::uint64_t, int> journal { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    EXPECT_THAT(unread_logfile_records(journal, { 1 }, { 3 }), UnorderedElementsAre(2u));
    // The empty slot 3 ends the collection and is not merely skipped: "d" in slot 4 is left out.
    const std::map<std::uint64_t, std::optional<std::string>> slots { { 1, "a" }, { 2, "b" }, { 3, std::nullopt },
        { 4, "d" } };
    EXPECT_EQ(collect_logfile_candidates(slots), (std::vector<std::string> { "a", "b" }));
}

TEST(LogfilePass, RetainsInOrder)
{
    // An item without a tag cannot be in the set, so 20 is dropped along with 10. An empty set
    // keeps nothing, not everything.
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
    // A candidate stays if its record number is in the first set or its frn in the second: 1 and 3
    // stay by record, 2 by frn 20, and 4 matches neither. by_record counts only the first kind,
    // hence 2.
    retain_logfile_candidates(candidates, { 1, 3 }, { 20 }, by_record);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[1].record_number, 2u);
    EXPECT_EQ(by_record, 2u);
}

TEST(LogfilePass, BudgetDecidesTheStages)
{
    const Volume volume(sample_log());
    struct Row {
        const char* name;
        std::chrono::nanoseconds budget;
        std::vector<std::string> texts;
        std::uint32_t logfile;
        std::uint32_t retry;
    };
    // The retry needs strictly more than 200 ms, which is why the last two budgets differ by a
    // single nanosecond. A zero budget leaves out the log stage too.
    const Row rows[] = {
        { "zero budget", 0ns, {}, 0, 0 },
        { "exactly 200 ms", 200ms, { "LogFile recent-delete pass" }, 2, 0 },
        // The retry reads the records around \Data again and finds inner.txt, which the log does not name.
        { "more than 200 ms", 200ms + 1ns, { "LogFile recent-delete pass", "Delayed MFT retry" }, 2, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PassContext pass(volume);
        // The last two arguments switch on the log stage and the retry. With both on, the budget
        // alone decides what runs.
        const LogfilePassCounts counts = logfile_pass(pass.context(), nullptr, {}, row.budget, true, true);
        EXPECT_EQ(pass.progress.texts(), row.texts);
        EXPECT_EQ(counts.logfile, row.logfile);
        EXPECT_EQ(counts.retry, row.retry);
        EXPECT_EQ(counts.pending, 0u);
    }
}

TEST(LogfilePass, ResolvesRecordsAndNamesOfRecordsThatAreGone)
{
    const Volume volume(sample_log());
    PassContext pass(volume);
    const LogfilePassCounts counts = logfile_pass(pass.context(), nullptr, {}, 100ms, true, true);
    EXPECT_EQ(counts.logfile, 2u);
    EXPECT_THAT(pass.paths(), ElementsAre("E:\\Data\\gone.txt", "E:\\Data\\vanished.txt"));
    // Record 80 cannot be read, so its number and parent are taken from the log. The number still
    // joins the seen records.
    EXPECT_EQ(pass.output()[1].frn, vanished_frn);
    EXPECT_EQ(pass.output()[1].parent_frn, Volume::data_frn);
    EXPECT_TRUE(pass.context().seen_frns.contains(vanished_frn));
}

// A deletion from \Data as Windows logs it, in log pages as Windows writes them: the name's entry leaves \Data's
// index root, then the file's record is freed.
std::vector<std::uint8_t> windows_deletion_log(
    std::uint64_t file_reference, const std::u16string& name, std::uint32_t flags = 0)
{
    constexpr std::uint64_t cluster = testing::TestVolume::cluster_bytes;
    // The parent reference carries sequence 3 in its top 16 bits, above the 48-bit record number.
    // The removed entry goes into the undo data.
    LogRecordSpec entry
        = logged_deletion(13, 12, index_entry_redo(file_reference, Volume::data_frn | (3ull << 48), name, 1, flags));
    // An index root is stored in its directory's own file record, so this log record targets
    // \Data, while the freeing one below targets the file.
    target_file_record(entry, Volume::data_frn, cluster);
    std::vector<std::uint8_t> record_image(64, 0);
    std::copy_n("FILE", 4, record_image.begin());
    LogRecordSpec freed = logged_deletion(3, 2, record_image);
    target_file_record(freed, frn_of(file_reference), cluster);
    LogPagesBuilder pages;
    pages.append(log_record_bytes(entry));
    pages.append(log_record_bytes(freed));
    return pages.bytes();
}

TEST(LogfilePass, ALoggedNameTakesOnlyARecordThatStillHoldsItsFile)
{
    // Path, record number and whether the item is a folder.
    using Found = std::tuple<std::string, std::uint64_t, bool>;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> log;
        std::vector<Found> found;
    };
    // The sequence number in the logged reference decides. For record 71, sequence 2 is refused as
    // an earlier file's and 3 is accepted, though both rows name the same freed record.
    const Row rows[] = {
        // live.txt's record is in use: its bytes never go out under the deleted name.
        { "a live file's record", windows_deletion_log(Volume::live_frn | (1ull << 48), u"deleted.txt"), {} },
        // outside.txt took record 71 after the logged file (sequence 2) was deleted, and was deleted in turn.
        { "a record used since by another file", windows_deletion_log(Volume::outside_frn | (2ull << 48), u"x.txt"),
            {} },
        // The file left \Data for \Other and was deleted there: record 71 is its own.
        { "a record still holding the file", windows_deletion_log(Volume::outside_frn | (3ull << 48), u"moved.txt"),
            { { "E:\\Data\\moved.txt", Volume::outside_frn, false } } },
        { "a directory's name", windows_deletion_log(Volume::old_frn | (1ull << 48), u"Old", directory_name_flags),
            { { "E:\\Data\\Old", Volume::old_frn, true } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Volume volume(row.log);
        PassContext pass(volume);
        (void)logfile_pass(pass.context(), nullptr, {}, 100ms, true, false);
        std::vector<Found> found;
        for (const DeletedEntry& entry : pass.output())
            found.emplace_back(entry.path, entry.frn, entry.is_folder);
        EXPECT_EQ(found, row.found);
    }
}

TEST(LogfilePass, AnEntryThePhasesAcceptedIsNotAddedAgain)
{
    const Volume volume(sample_log());
    PassContext pass(volume);
    merge_phase_candidates(
        pass.context(), { DeletedEntry { std::nullopt, "E:\\Data\\vanished.txt", vanished_frn, 0, Volume::data_frn } });
    ASSERT_EQ(pass.output().size(), 1u);
    // The log still names both files, but the count covers only what the stage adds: 1 here, not
    // 2. The earlier entry keeps its place in front.
    const LogfilePassCounts counts = logfile_pass(pass.context(), nullptr, {}, 100ms, true, false);
    EXPECT_EQ(counts.logfile, 1u);
    EXPECT_THAT(pass.paths(), ElementsAre("E:\\Data\\vanished.txt", "E:\\Data\\gone.txt"));
}

TEST(LogfilePass, AnUnreadableLogEndsOnlyItsStage)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> log;
        std::string error;
    };
    const Row rows[] = {
        { "no record 2", {}, "\u65e0\u6cd5\u8bfb\u53d6 $LogFile MFT \u8bb0\u5f55" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Volume volume(row.log);
        PassContext pass(volume);
        // Called once directly to see the error itself. logfile_pass returns only counts, so there
        // the same failure shows as a logfile count of 0.
        const auto stream = read_logfile_stream(pass.context().mft);
        ASSERT_FALSE(stream.has_value());
        EXPECT_EQ(stream.error().message, row.error);
        const LogfilePassCounts counts = logfile_pass(pass.context(), nullptr, {}, 1s, true, true);
        EXPECT_EQ(counts.logfile, 0u);
        // The retry still runs and reads the records around \Data.
        EXPECT_EQ(counts.retry, 2u);
        EXPECT_THAT(pass.paths(), ElementsAre("E:\\Data\\gone.txt", "E:\\Data\\Old\\inner.txt"));
    }
}

TEST(LogfilePass, ReadsTheFirstEightMebibytesOfTheLog)
{
    std::vector<std::uint8_t> log(4096, 0xFF);
    const Volume volume(log);
    PassContext pass(volume);
    const auto stream = read_logfile_stream(pass.context().mft);
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    EXPECT_EQ(*stream, log);
}

TEST(DelayedMftRetry, RecordWindowWithoutPendingRecords)
{
    // The window reaches 8192 records to each side of the given one and is cut off at the ends of
    // the number range instead of wrapping round. For 100 it runs from 0 to 100 + 8192, which
    // makes 8293 numbers.
    const std::vector<std::uint64_t> window = retry_record_numbers(100, nullptr, {}, {});
    ASSERT_EQ(window.size(), 8293u);
    EXPECT_EQ(window.front(), 0u);
    EXPECT_EQ(window.back(), 8292u);
    const std::vector<std::uint64_t> high = retry_record_numbers(UINT64_MAX - 10, nullptr, {}, {});
    EXPECT_EQ(high.size(), 8193u + 10u);
    EXPECT_EQ(high.back(), UINT64_MAX);
    EXPECT_EQ(retry_record_numbers(20000, nullptr, {}, {}).front(), 20000u - 8192u);

    // Pending records replace the window. The two sets take out 5 and 7, and the rest come in
    // ascending order, whatever order the map was filled in.
    const PendingRecordMap pending { { 9, {} }, { 3, {} }, { 7, {} }, { 5, {} } };
    EXPECT_THAT(retry_record_numbers(100, &pending, { 5 }, { 7 }), ElementsAre(3u, 9u));
    EXPECT_EQ(retry_record_numbers(100, &pending, { 3, 5, 7, 9 }, {}).size(), 8293u)
        << "a pending map with nothing left falls back to the window";
}

TEST(DelayedMftRetry, ThreeAttemptsTwoHundredMillisecondsApartWithinTheBudget)
{
    const Volume volume;
    struct Row {
        const char* name;
        std::chrono::nanoseconds budget;
        std::size_t sleeps;
        int attempts;
    };
    // Each pause is taken in full before the budget is looked at again. With 300 ms the second
    // pause ends at 400 ms and rules out a third attempt, so two pauses go with two attempts. With
    // 1 s the third attempt is the limit and no pause follows it.
    const Row rows[] = {
        { "room for three", 1s, 2, 3 },
        { "room for two", 300ms, 2, 2 },
        { "room for one", 150ms, 1, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PassContext pass(volume);
        // Called directly, the retry has no 200 ms threshold as in logfile_pass: even 150 ms gives
        // one attempt.
        delayed_mft_retry(pass.context(), nullptr, {}, row.budget);
        EXPECT_EQ(pass.sleeps.size(), row.sleeps);
        for (const auto pause : pass.sleeps)
            EXPECT_EQ(pause, 200ms);
        EXPECT_THAT(pass.paths(), ElementsAre("E:\\Data\\gone.txt", "E:\\Data\\Old\\inner.txt"));
        // The window 0..8256 reaches past the 128 records of the $MFT; those beyond it cost no read. Every attempt
        // reads the records not found yet: all 128 first, then all but gone.txt and inner.txt.
        EXPECT_EQ(pass.reads(), 128 + 126 * (row.attempts - 1));
    }
}

TEST(DelayedMftRetry, PendingRecordsStillMissingAreCounted)
{
    const Volume volume;
    PassContext pass(volume);
    // Only record 70 holds a deleted file to find. 90 and 91 are tried again in each of the three
    // attempts and make up the pending count of 2.
    const PendingRecordMap pending { { Volume::gone_frn, {} }, { 90, {} }, { 91, {} } };
    const LogfilePassCounts counts = logfile_pass(pass.context(), &pending, {}, 1s, false, true);
    EXPECT_EQ(counts.retry, 1u);
    EXPECT_EQ(counts.pending, 2u);
    EXPECT_EQ(pass.reads(), 3 + 2 + 2) << "only the pending records are read, found ones once";
}

} // namespace
} // namespace quillmar::ntfs
