/*
 * Runs whole recovery jobs on temporary folders and compares the summary, the progress events and
 * the files on disk with what each case should give. The fixture maps drive E to one of those
 * folders; a test imports a task of found files, looks up their ids and asks for them to be
 * recovered. Files known by a record number go through the harness's exporter, whose answer a test
 * can replace, while files found with a path are normally copied from it. Jobs run with a
 * registered id can be paused or cancelled from inside an export. Cases that need real mounts skip
 * when these cannot be had.
 */
#include "tasks/recovery_job.h"

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index/folder_pages.h"
#include "platform/app_folders.h"
#include "scan/friendly_text.h"
#include "support/fixtures.h"
#include "support/loop_mount.h"
#include "support/scratch_mount.h"
#include "support/shell_command.h"
#include "support/test_drives.h"
#include "tasks/output_place.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using foundation::RecoverRequest;
using foundation::RecoverSummary;
using testing::ExporterAnswer;
using testing::ExporterCall;

// What the exporter answers when the volume may not be read. The summary must show denied_text in
// its place, not this raw message.
const core::Error denied { core::ErrorCode::AccessDenied, "Permission denied" };
constexpr std::string_view denied_text = "Access denied to volume data. Run Quillmaren with administrator rights.";
// Compared as the whole error list, since a job refused for its destination reports this one line
// however many files were asked for.
constexpr std::string_view on_source_text = "The destination is on the drive the deleted data is read from; choose a "
                                            "folder on another drive so the data is not overwritten";
// Just a part of the expected line, so it is searched for and not compared whole.
constexpr std::string_view no_space = "No space left on device";

// A file that cannot be opened reads as an empty string. Comparing with non-empty text therefore
// also proves that the file exists, but an expected empty file needs an existence check of its
// own.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "{done}/{total} r{recovered} f{failed}", then " paused" and " {currentName}" when they apply.
std::vector<std::string> progress_lines(const testing::RecordingEvents& events)
{
    std::vector<std::string> lines;
    for (const auto& event : events.named("recover-progress")) {
        const core::Json& p = event.payload;
        // With three of ten files done, two recovered, one failed and f3.bin in hand, this gives
        // "3/10 r2 f1 f3.bin".
        std::string line = fmt::format("{}/{} r{} f{}", p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>(),
            p["recovered"].get<std::uint64_t>(), p["failed"].get<std::uint64_t>());
        if (p["paused"].get<bool>())
            line += " paused";
        // The payload has no currentName while no file or step is in hand, so the key is tested
        // for before it is read.
        if (p.contains("currentName"))
            line += " " + p["currentName"].get<std::string>();
        lines.push_back(line);
    }
    return lines;
}

// Every entry below folder, as "relative path" or "relative path/" for folders.
std::set<std::string> listing(const fs::path& folder)
{
    // The iterator promises no order, so a set makes two listings comparable. The folder must
    // exist, as the iterator throws otherwise and the test fails.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    return entries;
}

// Every file below folder: its relative path and its content.
std::map<std::string, std::string> written_files(const fs::path& folder)
{
    // Folders are left out here, so an empty folder made by mistake shows up in listing but not in
    // this map.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace(fs::relative(entry.path(), folder).string(), read_text(entry.path()));
    return files;
}

// Members are built in the order they are declared and destroyed in reverse. The drive table is
// built from the volume and mount folders, so it has to come after them, and it goes away before
// they do.
class RecoveryJobTest : public ::testing::Test {
protected:
    // E: gets an image file in m_volume and m_mount as the folder it is mounted at. Nothing is
    // really mounted: a live file of the volume is simply a file written into m_mount.
    RecoveryJobTest()
        : m_drives({ { 'E', m_volume.write_text("e.img", "volume"), m_mount.path() } })
    {
    }

    // A task of n deleted files f1.bin .. fn.bin with NTFS record numbers 101 .. 100 + n; returns their ids.
    std::vector<std::int64_t> deleted_files(int n)
    {
        std::vector<foundation::RecoveredFile> files;
        for (int i = 1; i <= n; ++i)
            files.push_back(testing::found_file(fmt::format("/E:/Deleted/f{}.bin", i), std::to_string(100 + i)));
        // Ids can be looked up only once the task is imported. They are returned in the order f1,
        // f2 and so on, and the tests that count progress events or index into the list depend on
        // that order.
        m_harness.import_task("E:\\", files);
        std::vector<std::int64_t> ids;
        for (int i = 1; i <= n; ++i)
            ids.push_back(m_harness.file_id("task-1", fmt::format("f{}.bin", i)));
        return ids;
    }

    // An empty destination stands for "out" below m_destination, which does not exist yet, so the
    // job has to make it. A test that wants to pass a really empty destination cannot use this
    // helper.
    RecoverRequest request(std::vector<std::int64_t> ids, std::string destination = {}) const
    {
        return { "task-1", std::move(ids), destination.empty() ? m_destination.path() + "/out" : destination };
    }

    // The job as start_recover_files runs it, with its control, on this thread.
    RecoverSummary run_job(const RecoverRequest& request, const std::string& job_id = "job")
    {
        // Registration must come before the run: requests for an unregistered id change nothing,
        // so a cancel or pause sent during the job would be lost.
        m_harness.manager.recover_control().register_recover_job(job_id);
        return run_recovery(m_harness.manager, job_id, request, &m_harness.manager.recover_control());
    }

    // Describes the default destination of request and no other. An empty argument gives the
    // destination folder itself.
    fs::path out(std::string_view relative) const { return fs::path(m_destination.path()) / "out" / relative; }

    testing::TasksHarness m_harness;
    testing::TempDir m_volume;
    testing::TempDir m_mount;
    testing::TempDir m_destination;
    testing::TestDrives m_drives;
};

TEST_F(RecoveryJobTest, AnEmptyListCreatesTheDestinationAndSendsTwoEvents)
{
    // The file is never asked for. It is imported so that task-1 exists, since a missing task
    // would refuse the job before the empty list matters.
    deleted_files(1);
    const RecoverSummary summary = run_job(request({}));
    EXPECT_TRUE(fs::is_directory(out("")));
    // A list with files also reports "Creating destination folder" between these two events; with
    // an empty list the folder is made without that event.
    EXPECT_EQ(progress_lines(*m_harness.events), (std::vector<std::string> { "0/0 r0 f0 Preparing", "0/0 r0 f0" }));
    const auto events = m_harness.events->named("recover-progress");
    // A total of zero must still give a percentage of 0 and not a division by zero.
    EXPECT_EQ(testing::without_isolation(events.front().payload["message"].get<std::string>()),
        "Recovering 0/0 (0%) · Preparing");
    EXPECT_EQ(events.front().payload["jobId"], "job");
    EXPECT_EQ(testing::without_isolation(events.back().payload["message"].get<std::string>()), "Recovering… 0/0 (0%)");
    EXPECT_EQ(summary.recovered + summary.failed + summary.skipped, 0U);
    EXPECT_TRUE(summary.errors.empty());
}

// Both rows fail before the first file is tried. The ids still count as failed, two here, but the
// summary has a single line for the whole job instead of one for each file.
TEST_F(RecoveryJobTest, EarlyFailuresRefuseTheJobUnderOneLineWithoutEvents)
{
    const auto ids = deleted_files(2);
    struct Row {
        const char* name;
        RecoverRequest request;
        std::string line;
    };
    testing::TempDir blocker;
    // A path that continues below a regular file can never become a folder. This fails for root
    // too, which taking away write permission would not ensure.
    const std::string file = blocker.write_text("file", "not a folder");
    const Row rows[] = {
        { "missing task", { "nope", ids, m_destination.path() }, "task not found: nope" },
        { "destination that cannot be made", request(ids, file + "/dest"), "Could not create destination folder" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same recorder serves both rows, so it is emptied to tie the check for no events to
        // this run.
        m_harness.events->clear();
        const RecoverSummary summary = run_job(row.request);
        EXPECT_EQ(summary.failed, 2U);
        EXPECT_EQ(summary.recovered, 0U);
        EXPECT_EQ(summary.errors, std::vector<std::string> { row.line });
        EXPECT_TRUE(summary.refused);
        EXPECT_TRUE(m_harness.events->events().empty());
    }
}

TEST_F(RecoveryJobTest, DestinationsTheProgramEmptiesOrTheUserDidNotMeanAreRefused)
{
    const auto ids = deleted_files(1);
    testing::TempDir temp;
    // Set before the platform folders are asked for below, so that the paths in the rows are
    // worked out under the same environment the job sees.
    m_harness.env.set("TMPDIR", temp.path());
    // The work folder is made beforehand, so the rows cover a destination that exists as well as
    // ones that do not.
    fs::create_directories(platform::work_dir());
    // A relative destination that slipped through would be resolved against the working directory,
    // so that is where the last two rows look for leftovers.
    const fs::path cwd = fs::current_path();
    constexpr std::string_view work_text
        = "The destination lies in a folder Quillmaren empties when it closes; choose another folder";
    constexpr std::string_view relative_text = "The destination must be a full path, beginning with /";
    struct Row {
        const char* name;
        std::string destination;
        std::string_view line;
        fs::path not_made; ///< what the job must not have made
    };
    // For an existing destination the sign of a started job is the E folder inside it. For
    // "./out/../restored" it is "out", which would be left behind if the path were created one
    // component at a time before being judged.
    const Row rows[] = {
        { "the work folder", platform::work_dir().string(), work_text, platform::work_dir() / "E" },
        { "below the work folder", (platform::work_dir() / "out").string(), work_text, platform::work_dir() / "out" },
        { "below the temporary folder", (platform::temp_product_dir() / "saved").string(), work_text,
            platform::temp_product_dir() },
        { "a typed folder name", "mnt-ntfs", relative_text, cwd / "mnt-ntfs" },
        { "a relative path", "./out/../restored", relative_text, cwd / "out" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_harness.events->clear();
        const RecoverSummary summary = run_recovery(m_harness.manager, "", request(ids, row.destination), nullptr);
        EXPECT_EQ(summary.recovered, 0U);
        EXPECT_TRUE(summary.refused);
        EXPECT_EQ(summary.errors, std::vector<std::string> { std::string(row.line) });
        EXPECT_TRUE(m_harness.events->events().empty());
        EXPECT_FALSE(fs::exists(row.not_made));
    }
    // Checked once after all rows, as no run may reach the exporter: the destination is judged
    // before anything is read.
    EXPECT_TRUE(m_harness.recorder.calls().empty());
}

// A copy that does not fit leaves nothing under the file's name, so the next try takes that name again.
TEST_F(RecoveryJobTest, ACopyThatDoesNotFitLeavesNothingUnderItsName)
{
    // Eight KiB cannot hold either of the 65536-byte files, but has room for the four bytes of
    // keep.txt, provided the failed copies before it gave back the space they took.
    auto small = testing::ScratchMount::tmpfs("8k");
    if (!small)
        GTEST_SKIP() << small.error();
    const std::string partner(65536, 'p');
    const std::string live = m_mount.write_text("Data/partner.bin", partner);
    const std::string keep = m_mount.write_text("Data/keep.txt", "kept");
    // A carved file lies in the task's work folder.
    const fs::path carved = platform::task_work_path(platform::work_dir(), core::TaskId::parse("task-1").value())
        / "carved" / "f0001.jpg";
    fs::create_directories(carved.parent_path());
    std::ofstream(carved, std::ios::binary) << std::string(65536, 'c');
    m_harness.import_task("E:\\",
        { testing::found_file("/E:/Data/partner.bin", std::nullopt, false, live),
            testing::found_file("/Deep Recovery/f0001.jpg", std::nullopt, true, carved.string()),
            testing::found_file("/E:/Data/keep.txt", std::nullopt, false, keep) });
    // The order matters: keep.txt comes last, so it is copied after both failures and shows that
    // the job went on and that the volume was not left full.
    const RecoverRequest both { "task-1",
        { m_harness.file_id("task-1", "partner.bin"), m_harness.file_id("task-1", "f0001.jpg"),
            m_harness.file_id("task-1", "keep.txt") },
        (*small)->path() + "/out" };

    const RecoverSummary full = run_recovery(m_harness.manager, "", both, nullptr);
    EXPECT_EQ(full.recovered, 1U);
    EXPECT_EQ(full.failed, 2U);
    ASSERT_EQ(full.errors.size(), 2U);
    for (const std::string& line : full.errors)
        EXPECT_NE(line.find(no_space), std::string::npos) << line;
    const fs::path out = fs::path(both.destination);
    // Neither partner.bin nor f0001.jpg may appear, not even cut short. The carved file also
    // leaves no folder behind, because it belongs directly below the destination.
    EXPECT_EQ(listing(out), (std::set<std::string> { "E/", "E/Data/", "E/Data/keep.txt" }));

    // One MiB holds both large files, 131072 bytes together, and the second small copy.
    ASSERT_TRUE((*small)->resize("1m").has_value());
    const RecoverSummary again = run_recovery(m_harness.manager, "", both, nullptr);
    EXPECT_EQ(again.recovered, 3U) << ::testing::PrintToString(testing::without_isolation(again.errors));
    // Only keep.txt was written by the first run, so it alone moves on to a numbered name. A
    // remnant of the first run would have pushed partner.bin to partner_(1).bin.
    EXPECT_EQ(listing(out),
        (std::set<std::string> {
            "E/", "E/Data/", "E/Data/keep.txt", "E/Data/keep_(1).txt", "E/Data/partner.bin", "f0001.jpg" }));
    EXPECT_EQ(read_text(out / "E/Data/partner.bin"), partner);
}

TEST_F(RecoveryJobTest, ABindMountOfTheScannedFolderAsDestinationLeavesTheFolderUnchanged)
{
    testing::TempDir scanned;
    const std::string in_folder = scanned.write_text("c.txt", "in folder");
    m_harness.import_task(scanned.path(), { testing::found_file("/c.txt", std::nullopt, false, in_folder) }, "task-2");
    (*m_harness.manager.store().write())->find_task_mut("task-2").value()->source_type = "folder";
    // The bind mount shows the scanned folder under a second path that shares no text with the
    // first. Comparing path names would let this destination through; the job has to recognise the
    // folder itself.
    auto shown = testing::ScratchMount::bind(scanned.path());
    if (!shown)
        GTEST_SKIP() << shown.error();
    // Listed through the original path, where an "out" folder made through the mount would appear
    // as well.
    const auto before = listing(scanned.path());

    const RecoverSummary summary = run_recovery(m_harness.manager, "",
        { "task-2", { m_harness.file_id("task-2", "c.txt") }, (*shown)->path() + "/out" }, nullptr);
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(summary.errors, std::vector<std::string> { std::string(on_source_text) });
    EXPECT_EQ(listing(scanned.path()), before);
}

TEST_F(RecoveryJobTest, IdsOutsideTheIndexAreMissingFiles)
{
    const auto ids = deleted_files(1);
    // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits, and 4294967295 is
    // the largest 32-bit value. Each must be looked up and reported as the number that was given.
    // The valid id comes last to show that the job goes on after them.
    const RecoverSummary summary = run_job(request({ 0, 4294967296, 4294967295, ids[0] }));
    // Three failures are listed in full; the ellipsis appears only when there are more.
    EXPECT_EQ(testing::without_isolation(summary.errors),
        (std::vector<std::string> { "File #0 not found", "File #4294967296 not found", "File #4294967295 not found" }));
    EXPECT_EQ(summary.failed, 3U);
    EXPECT_EQ(summary.recovered, 1U);
    // A missing id sends one event without a name, as there is no file to announce. A found file
    // sends two, one before and one after, so this makes 3 + 3 + 2 = 8 events.
    EXPECT_EQ(progress_lines(*m_harness.events),
        (std::vector<std::string> { "0/4 r0 f0 Preparing", "0/4 r0 f0 Creating destination folder", "0/4 r0 f0",
            "1/4 r0 f1", "2/4 r0 f2", "3/4 r0 f3", "3/4 r0 f3 f1.bin", "4/4 r1 f3 f1.bin" }));
}

TEST_F(RecoveryJobTest, CancelDuringFileThreeOfTenStopsAfterIt)
{
    const auto ids = deleted_files(10);
    // The request arrives while f3.bin, record 103, is being exported. That file still runs to its
    // end and is counted, as failed because of the answer below, and the flag takes effect before
    // f4.bin.
    m_harness.recorder.behaviour = [&](const ExporterCall& call) {
        if (call.inode != "103")
            return ExporterAnswer {};
        m_harness.manager.recover_control().cancel_recover_flag("job");
        return ExporterAnswer { core::Error { core::ErrorCode::Io, "read failed" }, "" };
    };
    m_harness.recorder.icat_found = false;
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.recovered, 2U);
    EXPECT_EQ(summary.failed, 1U);
    // Files that were never tried are skipped, not failed: 10 - 2 - 1 = 7.
    EXPECT_EQ(summary.skipped, 7U);
    EXPECT_TRUE(summary.cancelled);
    const auto lines = progress_lines(*m_harness.events);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "3/10 r2 f1 f3.bin");
    // Three opening events and two for each of the three files that were tried. The cancel adds no
    // event of its own.
    EXPECT_EQ(lines.size(), 3U + 6U);
    EXPECT_TRUE(fs::exists(out("E/Deleted/f2.bin")));
    EXPECT_FALSE(fs::exists(out("E/Deleted/f4.bin")));
}

TEST_F(RecoveryJobTest, PauseBeforeFileFourHoldsTheJobWithOnePausedEvent)
{
    const auto ids = deleted_files(5);
    // The pause is requested during the export of the third file, so f3.bin is finished first and
    // the job stops before the fourth.
    m_harness.recorder.behaviour = [&](const ExporterCall& call) {
        if (call.inode == "103") {
            m_harness.manager.recover_control().set_recover_paused("job", true);
            // The job runs on this thread, so nothing after run_job could end the pause. The
            // harness clock does it, one second later by its own time.
            m_harness.clock->at(m_harness.clock->elapsed() + 1s,
                [&] { m_harness.manager.recover_control().set_recover_paused("job", false); });
        }
        return ExporterAnswer {};
    };
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.recovered, 5U);
    std::vector<std::string> expected { "0/5 r0 f0 Preparing", "0/5 r0 f0 Creating destination folder", "0/5 r0 f0" };
    // The paused event falls between files. For i = 3 the events are "3/5 r3 f0 paused", "3/5 r3
    // f0 f4.bin" and "4/5 r4 f0 f4.bin". Comparing the whole list also proves that the wait does
    // not repeat the paused event.
    for (std::uint64_t i = 0; i < 5; ++i) {
        if (i == 3)
            expected.push_back("3/5 r3 f0 paused");
        expected.push_back(fmt::format("{}/5 r{} f0 f{}.bin", i, i, i + 1));
        expected.push_back(fmt::format("{}/5 r{} f0 f{}.bin", i + 1, i + 1, i + 1));
    }
    EXPECT_EQ(progress_lines(*m_harness.events), expected);
    // Three opening events and two for each of three files come first, which puts the paused one
    // at index 9.
    const auto paused = m_harness.events->named("recover-progress")[9];
    EXPECT_EQ(testing::without_isolation(paused.payload["message"].get<std::string>()), "Paused 3/5 (60%)");
    // The job really waited for the scheduled call and did not run on past the pause.
    EXPECT_GE(m_harness.clock->elapsed(), 1s);
}

TEST_F(RecoveryJobTest, FiveFailuresKeepThreeLinesAndAnEllipsis)
{
    const auto ids = deleted_files(5);
    // The answer is the same for each record, so no file succeeds and the job still tries all
    // five.
    m_harness.recorder.behaviour = [](const ExporterCall&) { return ExporterAnswer { denied, "" }; };
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.failed, 5U);
    // Refused is for jobs turned away before the first file. Here each file was tried, so the flag
    // stays false although nothing was recovered.
    EXPECT_FALSE(summary.refused);
    EXPECT_TRUE(summary.needs_elevation);
    // The list stops after three lines and marks the rest with an ellipsis, while the failed count
    // above still covers all five.
    EXPECT_EQ(summary.errors,
        (std::vector<std::string> { fmt::format("「f1.bin」：{}", denied_text),
            fmt::format("「f2.bin」：{}", denied_text), fmt::format("「f3.bin」：{}", denied_text), "…" }));
}

TEST_F(RecoveryJobTest, TheSynchronousRunHasAnEmptyJobIdAndNoControl)
{
    const auto ids = deleted_files(2);
    // The empty id was never registered, so these requests must be dropped. The run below is also
    // given no control, so it has nothing to ask about them.
    m_harness.manager.recover_control().cancel_recover_flag("");
    m_harness.manager.recover_control().set_recover_paused("", true);
    const RecoverSummary summary = run_recovery(m_harness.manager, "", request({ ids[0], ids[0] }), nullptr);
    // Entries of the request are counted, not distinct files, so the repeated id counts twice.
    EXPECT_EQ(summary.recovered, 2U);
    EXPECT_FALSE(summary.cancelled);
    for (const auto& event : m_harness.events->events()) {
        EXPECT_EQ(event.name, "recover-progress");
        EXPECT_EQ(event.payload["jobId"], "");
    }
    // The same id twice: written twice, the second under the next free name.
    EXPECT_EQ(read_text(out("E/Deleted/f1.bin")), "data");
    EXPECT_EQ(read_text(out("E/Deleted/f1_(1).bin")), "data");
}

TEST_F(RecoveryJobTest, AStartedJobEndsWithRecoverFinishedAfterUnregistering)
{
    const auto ids = deleted_files(1);
    const std::string job_id = start_recover_files_body(m_harness.manager, request(ids));
    EXPECT_EQ(job_id.size(), 36U);
    // Read straight after the call, without waiting: with the fixture's harness the job has
    // already ended by the time its id is returned.
    const auto finished = m_harness.events->named("recover-finished");
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_EQ(finished.front().payload["jobId"], job_id);
    EXPECT_EQ(finished.front().payload["result"]["recovered"], 1);
    // The key is left out unless it is true, so a listener has to treat its absence as not
    // refused.
    EXPECT_FALSE(finished.front().payload["result"].contains("refused"));
    EXPECT_EQ(m_harness.events->events().back().name, "recover-finished");
    // RecoverControl ignores requests for ids it does not hold. That this cancel leaves no trace
    // shows that the job took its id out of the control.
    m_harness.manager.recover_control().cancel_recover_flag(job_id);
    EXPECT_FALSE(m_harness.manager.recover_control().is_recover_cancelled(job_id));
}

// The caller gets a job id in any case and then waits for recover-finished. The event must
// therefore be sent even though no job ever ran, or the caller would wait for good.
TEST_F(RecoveryJobTest, AJobThreadThatCannotStartEndsTheJobAtOnce)
{
    TaskManagerOptions options;
    options.start_thread = [](std::function<void()>) -> core::Result<void> {
        return core::fail(core::ErrorCode::Io, "no threads left");
    };
    // The options go in when the harness is built, so the fixture's harness, which is built
    // already, cannot be used. This one has no task-1 either, which does not matter because the
    // request is never carried out.
    testing::TasksHarness harness(std::move(options));
    const std::string job_id = start_recover_files_body(harness.manager, { "task-1", { 1, 2, 3 }, "/tmp/x" });
    const auto finished = harness.events->named("recover-finished");
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_EQ(finished.front().payload["jobId"], job_id);
    // All three ids count as failed although none was looked up.
    EXPECT_EQ(finished.front().payload["result"]["failed"], 3);
    EXPECT_EQ(finished.front().payload["result"]["refused"], true);
    EXPECT_EQ(testing::without_isolation(finished.front().payload["result"]["errors"][0].get<std::string>()),
        "The recovery could not be started: no threads left");
}

TEST_F(RecoveryJobTest, LiveFilesKeepTheTreeLayoutAndDeletedOnesAreExported)
{
    // The live files lie at the top of the mount, while their tree paths name other folders. The
    // copies must follow the tree: a.txt from the top ends up in E/Users/ann.
    const testing::TempDir& disk = m_mount;
    const std::string live = disk.write_text("a.txt", "live bytes");
    // Set by hand, so that the mode compared later does not depend on the umask the test runs
    // under.
    fs::permissions(live, fs::perms::owner_read | fs::perms::owner_write);
    const std::string empty_with_inode = disk.write_text("z.bin", "");
    const std::string empty_without = disk.write_text("e.txt", "");
    // The five entries take different ways. a.txt is copied; z.bin is empty but has a record
    // number and is exported; e.txt is empty without one and is copied as it is; gone.txt has
    // neither path nor record number; vanished.txt has a path that leads to no file.
    m_harness.import_task("E:\\",
        { testing::found_file("/E:/Users/ann/a.txt", std::nullopt, false, live),
            testing::found_file("/E:/Users/ann/z.bin", "77", false, empty_with_inode),
            testing::found_file("/E:/e.txt", std::nullopt, false, empty_without),
            testing::found_file("/E:/Deleted/gone.txt", std::nullopt, true),
            testing::found_file("/E:/Users/vanished.txt", std::nullopt, false, disk.path() + "/vanished.txt") });
    std::vector<std::int64_t> ids;
    for (const char* name : { "a.txt", "z.bin", "e.txt", "gone.txt", "vanished.txt" })
        ids.push_back(m_harness.file_id("task-1", name));
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(read_text(out("E/Users/ann/a.txt")), "live bytes");
    // A copy is never open to more users than its source.
    EXPECT_EQ(fs::status(out("E/Users/ann/a.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(out("E/Users/ann/z.bin")), "data");
    // Existence is checked first because file_size throws for a missing file, which would end the
    // test before the remaining checks.
    EXPECT_TRUE(fs::exists(out("E/e.txt")));
    EXPECT_EQ(fs::file_size(out("E/e.txt")), 0U);
    EXPECT_EQ(summary.recovered, 3U);
    // The lines come in the order of the requested ids.
    EXPECT_EQ(summary.errors,
        (std::vector<std::string> {
            "「gone.txt」：Missing recoverable path or file record", "「vanished.txt」：Source file does not exist" }));
    // z.bin alone reached the exporter. The empty file without a record number did not, and
    // neither did the two that failed.
    EXPECT_EQ(m_harness.recorder.route_list(), std::vector<std::string> { "ntfs frn_77" });
}

TEST_F(RecoveryJobTest, AFileCreatedAtTheChosenNameMeanwhileIsKept)
{
    const auto ids = deleted_files(1);
    // The other file appears during the export, after the job has settled on a free name. Finding
    // the name free beforehand is thus not enough: the final step must refuse to replace a file
    // and move on to the next name.
    m_harness.recorder.behaviour = [&](const ExporterCall&) {
        // An ofstream creates no folders, so this depends on the job having made E/Deleted before
        // it exports.
        std::ofstream(out("E/Deleted/f1.bin")) << "someone else's";
        return ExporterAnswer {};
    };
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.recovered, 1U);
    EXPECT_EQ(read_text(out("E/Deleted/f1.bin")), "someone else's");
    EXPECT_EQ(read_text(out("E/Deleted/f1_(1).bin")), "data");
}

TEST_F(RecoveryJobTest, AllNamesTakenFailsThatFileAlone)
{
    const auto ids = deleted_files(2);
    // The folder is made and filled before the job, so the job also has to accept folders that
    // already exist.
    fs::create_directories(out("E/Deleted"));
    std::ofstream(out("E/Deleted/f1.bin")) << "old";
    // The bound is included, since the last numbered name must be taken too. With the plain name
    // that makes 10000 files; one left out would let f1.bin be recovered under it.
    for (unsigned k = 1; k <= max_clash_candidates; ++k)
        std::ofstream(out("E/Deleted") / clash_candidate("f1.bin", k)) << "old";
    const RecoverSummary summary = run_job(request(ids));
    // f2.bin finds its own name free and is not held up by the failure before it.
    EXPECT_EQ(summary.recovered, 1U);
    EXPECT_EQ(summary.errors,
        std::vector<std::string> {
            "「f1.bin」：No free name is left for this file in the destination folder (all 9999 numbered names are "
            "taken)" });
    EXPECT_EQ(read_text(out("E/Deleted/f1.bin")), "old");
    EXPECT_EQ(read_text(out("E/Deleted/f2.bin")), "data");
}

TEST_F(RecoveryJobTest, NamesBecomeOnePlainComponent)
{
    std::vector<foundation::RecoveredFile> files;
    // The separators become underscores, so "a/b" gives "a_b" and "../../escape" gives
    // ".._.._escape". Both ".." and the empty name leave nothing usable and become "file", the
    // later of them as "file_(1)".
    for (const char* name : { "..", "a/b", "", "../../escape" }) {
        foundation::RecoveredFile file
            = testing::found_file(fmt::format("/E:/Deleted/d{}", files.size()), std::to_string(200 + files.size()));
        // The name is replaced after the entry is built, so the tree path stays plain and the odd
        // name alone decides the result.
        file.name = name;
        files.push_back(file);
    }
    m_harness.import_task("E:\\", files);
    std::vector<std::int64_t> ids;
    {
        // The ids are taken from the index in listed order, and the block gives the read guard
        // back before the job needs the store.
        auto guard = m_harness.manager.store().read();
        const auto listed = index::list_task_files(**guard, "task-1").value();
        for (const auto& file : listed)
            ids.push_back(file.id);
    }
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.recovered, 4U);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out("E/Deleted")))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "file", "a_b", "file_(1)", ".._.._escape" }));
    // "out" is still the only entry next to the destination, so no name led to a place above it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_destination.path()), fs::directory_iterator {}), 1);
}

// Linux names take any bytes, as an old FAT volume mounted with another code page gives them. A copy keeps them where
// the destination's file system does; exFAT (as NTFS) keeps names as Unicode and refuses them, and there the copy
// takes the name as shown.
TEST_F(RecoveryJobTest, NamesThatAreNotUtf8KeepTheirBytesWhereTheDestinationTakesThem)
{
    // The bytes 0xff and 0xfe never occur in UTF-8. In these literals the dot and the slash end
    // the hex escape; a letter from a to f or a digit straight after it would be taken into it.
    const std::string bad = m_mount.write_text("bad\xff.txt", "bad bytes");
    const std::string inner = m_mount.write_text("dir\xfe/inner.txt", "inner bytes");
    const std::string good = m_mount.write_text("good.txt", "good bytes");
    m_harness.import_task("E:\\",
        { testing::found_file("/E:/bad\xff.txt", std::nullopt, false, bad),
            testing::found_file("/E:/dir\xfe/inner.txt", std::nullopt, false, inner),
            testing::found_file("/E:/good.txt", std::nullopt, false, good) });
    std::vector<std::int64_t> ids;
    for (const char* name : { "bad\xff.txt", "inner.txt", "good.txt" })
        ids.push_back(m_harness.file_id("task-1", name));

    testing::TempDir images;
    const std::string image = images.write_text("destination.img", "");
    // Gives the empty file a size of 16 MiB, the room mkfs.exfat has for the volume.
    fs::resize_file(image, 16 << 20);
    // Holds the reason for the skip message. It stands if formatting fails and is replaced by the
    // mount's own error if that is what goes wrong.
    std::string not_mounted = "mkfs.exfat failed";
    std::unique_ptr<testing::LoopMount> exfat;
    if (testing::shell_output("mkfs.exfat " + testing::shell_quote(image) + " >/dev/null 2>&1").exit_status == 0) {
        auto mounted = testing::LoopMount::attach({ image, 0, 0, "exfat-fuse" });
        if (mounted)
            exfat = std::move(*mounted);
        else
            not_mounted = mounted.error();
    }
    // An empty destination marks a row that cannot run. On exFAT each byte that is not UTF-8 comes
    // out as U+FFFD, in folder names as well as file names, and the contents are the same in both
    // rows.
    const struct {
        const char* name;
        std::string destination;
        std::map<std::string, std::string> files; ///< relative path, content
    } rows[] = {
        { "a folder of its own", m_destination.path() + "/out",
            { { "E/bad\xff.txt", "bad bytes" }, { "E/dir\xfe/inner.txt", "inner bytes" },
                { "E/good.txt", "good bytes" } } },
        { "an exFAT volume", exfat ? exfat->mount_folder() + "/out" : std::string(),
            { { "E/bad\uFFFD.txt", "bad bytes" }, { "E/dir\uFFFD/inner.txt", "inner bytes" },
                { "E/good.txt", "good bytes" } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.destination.empty())
            continue;
        m_harness.events->clear();
        // Both rows use the same job id, which works because registering an id again starts it
        // afresh.
        const RecoverSummary summary = run_job(request(ids, row.destination));
        EXPECT_EQ(summary.recovered, 3U);
        EXPECT_EQ(summary.errors, std::vector<std::string> {});
        EXPECT_EQ(written_files(row.destination), row.files);
        EXPECT_EQ(progress_lines(*m_harness.events).back(), "3/3 r3 f0 good.txt");
    }
    // Skipping comes last, so the first row is checked on machines without exFAT as well.
    if (!exfat)
        GTEST_SKIP() << "the exFAT destination needs root, loop devices and exfat-fuse: " << not_mounted;
}

// Whatever one file meets, even a fault that throws, it fails alone: the files after it are copied and the counts
// say so.
TEST_F(RecoveryJobTest, AFaultInOneFileFailsThatFileAlone)
{
    const auto ids = deleted_files(3);
    // An exception leaves the exporter, where an ordinary failure would be returned as an error in
    // the answer. The job has to catch it for this file alone.
    m_harness.recorder.behaviour = [](const ExporterCall& call) {
        if (call.inode == "102")
            throw std::runtime_error("exporter fault");
        return ExporterAnswer {};
    };
    const RecoverSummary summary = run_job(request(ids));
    EXPECT_EQ(summary.recovered, 2U);
    EXPECT_EQ(summary.failed, 1U);
    // The escapes are the corner brackets and the wide colon that other tests write out directly.
    // The text after them is that of the exception.
    EXPECT_EQ(summary.errors, std::vector<std::string> { "\u300cf2.bin\u300d\uff1aexporter fault" });
    EXPECT_EQ(read_text(out("E/Deleted/f1.bin")), "data");
    EXPECT_EQ(read_text(out("E/Deleted/f3.bin")), "data");
    // The events go on after the fault up to the last file, and the failed one is counted as done.
    EXPECT_EQ(progress_lines(*m_harness.events).back(), "3/3 r2 f1 f3.bin");
}

TEST_F(RecoveryJobTest, ADestinationOnWhatTheTaskScannedRefusesTheWholeJobAndMakesNothing)
{
    const std::string live = m_mount.write_text("Docs/a.txt", "live");
    // One file would be copied and the other exported, so a refusal has to cover both ways of
    // writing.
    m_harness.import_task("E:\\",
        { testing::found_file("/E:/Docs/a.txt", std::nullopt, false, live),
            testing::found_file("/E:/Deleted/b.txt", "42") });
    const std::vector<std::int64_t> volume_ids { m_harness.file_id("task-1", "a.txt"),
        m_harness.file_id("task-1", "b.txt") };
    // A folder scan of a folder that lies on no drive of the table.
    testing::TempDir scanned;
    const std::string in_folder = scanned.write_text("c.txt", "in folder");
    m_harness.import_task(scanned.path(), { testing::found_file("/c.txt", std::nullopt, false, in_folder) }, "task-2");
    // Scans of the whole image file behind E: and of the disk E: lies on, whose tree paths name no drive.
    const std::string image = m_volume.path() + "/e.img";
    m_harness.import_task(image, { testing::found_file("/Lost/d.bin", "7") }, "task-3");
    m_harness.import_task("E:", { testing::found_file("/Lost/d.bin", "7") }, "task-4");
    // The source types are set after the import, in the stored tasks. Each guard lasts for one
    // statement and is given back before the next write.
    for (const auto& [task_id, source_type] :
        { std::pair { "task-2", "folder" }, { "task-3", "image" }, { "task-4", "device" } })
        (*m_harness.manager.store().write())->find_task_mut(task_id).value()->source_type = source_type;
    testing::TempDir elsewhere;
    // A link outside the volume that leads onto it, so the destination's text alone does not show
    // where the files would land.
    const fs::path link = fs::path(elsewhere.path()) / "to-mount";
    fs::create_directory_symlink(m_mount.path(), link);

    struct Row {
        const char* name;
        std::string task_id;
        std::vector<std::int64_t> ids;
        std::string destination;
    };
    // The missing-folder row drops "missing/.." as text and then arrives at the link. The last two
    // rows test that an image or disk scan also protects the mounted volume, although the tree
    // paths of these tasks name no drive.
    const Row rows[] = {
        { "a new folder on the volume", "task-1", volume_ids, m_mount.path() + "/restored/deeper" },
        { "the volume's root", "task-1", volume_ids, m_mount.path() },
        { "through a link", "task-1", volume_ids, (link / "restored").string() },
        { "the link itself", "task-1", volume_ids, link.string() },
        { "back through a missing folder to the link", "task-1", volume_ids,
            elsewhere.path() + "/missing/../to-mount/restored" },
        { "below the scanned folder", "task-2", { m_harness.file_id("task-2", "c.txt") }, scanned.path() + "/out" },
        { "on the volume of the scanned image", "task-3", { m_harness.file_id("task-3", "d.bin") },
            m_mount.path() + "/restored" },
        { "on the volume of the scanned disk", "task-4", { m_harness.file_id("task-4", "d.bin") },
            m_mount.path() + "/restored" },
    };
    // Taken after all preparations and before the first row, so whatever any row leaves behind
    // shows up as a difference.
    const auto mount_before = listing(m_mount.path());
    const auto folder_before = listing(scanned.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RecoverSummary summary
            = run_recovery(m_harness.manager, "", { row.task_id, row.ids, row.destination }, nullptr);
        EXPECT_EQ(summary.failed, row.ids.size());
        EXPECT_EQ(summary.recovered, 0U);
        EXPECT_TRUE(summary.refused);
        EXPECT_EQ(summary.errors, std::vector<std::string> { std::string(on_source_text) });
        // The recorder is not emptied between rows, since an event from any of them is already a
        // failure.
        EXPECT_TRUE(m_harness.events->events().empty());
        EXPECT_TRUE(m_harness.recorder.calls().empty());
        EXPECT_EQ(listing(m_mount.path()), mount_before);
        EXPECT_EQ(listing(scanned.path()), folder_before);
    }
    // The counterpart: the same two files are recovered into a folder that merely has the link to
    // the volume beside it. Without this, a job that refused each destination would pass the rows
    // above.
    const RecoverSummary elsewhere_summary
        = run_recovery(m_harness.manager, "", { "task-1", volume_ids, elsewhere.path() + "/out" }, nullptr);
    EXPECT_EQ(elsewhere_summary.recovered, 2U);
    EXPECT_FALSE(elsewhere_summary.refused);
}

TEST_F(RecoveryJobTest, ARecoverablePathOutsideWhatTheTaskScannedIsNeverRead)
{
    testing::TempDir outside;
    const std::string own = outside.write_text("own.txt", "not scanned");
    const fs::path link = fs::path(m_mount.path()) / "link.txt";
    // The link itself lies inside the scanned volume and only its target lies outside, so the path
    // has to be followed before it is judged.
    fs::create_symlink(own, link);
    // This begins with the mount's path as text, but ".." leads out of it to the neighbouring
    // temporary folder. A comparison of leading text would accept it.
    const std::string climbing = m_mount.path() + "/../" + fs::path(outside.path()).filename().string() + "/own.txt";
    // As text "missing/.." drops out and leaves the link; the system walks no such folder.
    const std::string through_missing = m_mount.path() + "/missing/../link.txt";
    // The task's own work folder is the one place outside the volume that may be read from, as
    // copies made during the scan are kept there.
    const fs::path work_copy
        = platform::task_work_path(platform::work_dir(), core::TaskId::parse("task-1").value()) / "copy.bin";
    fs::create_directories(work_copy.parent_path());
    std::ofstream(work_copy) << "copied while scanning";
    const std::string inside = m_mount.write_text("inside.txt", "scanned");
    // exported.txt has an outside path and a record number as well: the path must be passed over
    // and the export used instead. The live entries with outside paths have no such second way and
    // must fail.
    m_harness.import_task("E:\\",
        { testing::found_file("/E:/hostname", std::nullopt, false, "/etc/hostname"),
            testing::found_file("/E:/own.txt", std::nullopt, false, own),
            testing::found_file("/E:/link.txt", std::nullopt, false, link.string()),
            testing::found_file("/E:/climbing.txt", std::nullopt, false, climbing),
            testing::found_file("/E:/through-missing.txt", std::nullopt, false, through_missing),
            testing::found_file("/E:/Deleted/exported.txt", "77", true, own),
            testing::found_file("/E:/Deleted/copy.bin", std::nullopt, true, work_copy.string()),
            testing::found_file("/E:/inside.txt", std::nullopt, false, inside) });
    struct Row {
        const char* name;
        std::string recoverable_path; ///< refused when not empty
        std::string content; ///< recovered otherwise
    };
    const Row rows[] = {
        { "hostname", "/etc/hostname", "" },
        { "own.txt", own, "" },
        { "link.txt", link.string(), "" },
        { "climbing.txt", climbing, "" },
        { "through-missing.txt", through_missing, "" },
        { "exported.txt", "", "data" },
        { "copy.bin", "", "copied while scanning" },
        { "inside.txt", "", "scanned" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a destination of its own, so names cannot clash and the check for an empty
        // E folder concerns this row alone.
        const fs::path destination = fs::path(m_destination.path()) / row.name;
        const RecoverSummary summary = run_recovery(m_harness.manager, "",
            { "task-1", { m_harness.file_id("task-1", row.name) }, destination.string() }, nullptr);
        if (!row.recoverable_path.empty()) {
            // The expected line is built by the function that words such errors, so this pins
            // which refusal is raised and for which path, and leaves its wording to that function.
            const std::string refusal = "recoverable path outside the scanned source: " + row.recoverable_path;
            EXPECT_EQ(summary.errors,
                std::vector<std::string> {
                    fmt::format("\u300c{}\u300d\uff1a{}", row.name, scan::friendly_recover_error(refusal)) });
            // The refused file's folder is still made, but nothing is put into it. is_empty throws
            // if E is missing, so its existence is checked too.
            EXPECT_TRUE(fs::is_empty(destination / "E"));
            continue;
        }
        EXPECT_EQ(summary.recovered, 1U) << ::testing::PrintToString(testing::without_isolation(summary.errors));
        // inside.txt lies at the top of the volume in the tree, the other two recovered files in
        // its Deleted folder.
        const fs::path folder = destination / "E" / (std::string_view(row.name) == "inside.txt" ? "" : "Deleted");
        EXPECT_EQ(read_text(folder / row.name), row.content);
    }
    // The outside path of the deleted file was refused; its inode reference was exported.
    EXPECT_EQ(m_harness.recorder.route_list(), std::vector<std::string> { "ntfs frn_77" });
}

TEST_F(RecoveryJobTest, ALinkSwappedAfterTheDestinationCheckLeadsNothingOntoTheSource)
{
    testing::TempDir elsewhere;
    const fs::path real = fs::path(elsewhere.path()) / "real";
    fs::create_directory(real);
    // At the first check the link leads to "real", a harmless folder, so that check has to pass.
    const fs::path link = fs::path(elsewhere.path()) / "restore";
    fs::create_directory_symlink(real, link);
    TaskManagerOptions options;
    // Runs between the check of the destination and its use, and turns the link towards the
    // scanned volume in that gap.
    options.after_destination_check = [&] {
        fs::remove(link);
        fs::create_directory_symlink(m_mount.path(), link);
    };
    // A harness of its own is needed, as the hook has to be in the options when it is built. E:
    // still leads to m_mount through the fixture's drive table.
    testing::TasksHarness harness(std::move(options));
    harness.import_task("E:\\", { testing::found_file("/E:/Deleted/f1.bin", "101") });
    const auto mount_before = listing(m_mount.path());

    const RecoverSummary summary = run_recovery(
        harness.manager, "", { "task-1", { harness.file_id("task-1", "f1.bin") }, link.string() }, nullptr);
    EXPECT_EQ(summary.failed, 1U);
    // The first check passed, so this refusal shows that the destination is judged again after the
    // hook. It comes before the first event and the first export.
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(summary.errors, std::vector<std::string> { std::string(on_source_text) });
    EXPECT_TRUE(harness.events->events().empty());
    EXPECT_TRUE(harness.recorder.calls().empty());
    EXPECT_EQ(listing(m_mount.path()), mount_before);
}

TEST_F(RecoveryJobTest, ADestinationOnAMountOfTheScannedImageOrDiskIsRefused)
{
    struct Row {
        const char* name;
        const char* fixture;
        const char* source_type;
        std::uint64_t offset_bytes; ///< where the loop device starts in the image
        int partition; ///< the partition of the loop device that is mounted; 0: the device itself
        const char* type;
    };
    // disk.img holds a FAT32 partition at 1 MiB and an NTFS partition at 45 MiB; ntfs-3g mounts through FUSE, whose
    // file systems carry device numbers of their own.
    const Row rows[] = {
        { "the image mounted whole", "fat32", "image", 0, 0, "vfat" },
        { "the image mounted whole in user space", "ntfs", "image", 0, 0, "ntfs-3g" },
        { "a partition of the image mounted at its offset", "disk", "image", 47185920, 0, "ntfs-3g" },
        { "a partition of the scanned disk", "disk", "device", 0, 2, "ntfs-3g" },
    };
    // Collects the rows whose mount failed, so that one missing driver does not keep the others
    // from being checked.
    std::vector<std::string> not_run;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto fixture = testing::load_fixture(row.fixture);
        ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
        // The mount writes into the image: a copy of the shared fixture.
        testing::TempDir images;
        const fs::path image = fs::path(images.path()) / "scanned.img";
        fs::copy_file(fixture->image_path, image);
        // Declared after the folder that holds the image, so the mount is let go before that
        // folder is removed.
        const auto mounted = testing::LoopMount::attach({ image.string(), row.offset_bytes, row.partition, row.type });
        if (!mounted) {
            not_run.push_back(fmt::format("{}: {}", row.name, mounted.error()));
            continue;
        }
        // A device scan names the disk by its number, which the drive table gives the loop device; no letter
        // stands for the mounted partition.
        const bool disk_scan = std::string_view(row.source_type) == "device";
        // The doubled braces are how fmt writes single ones in the JSON. The table must outlive
        // the run below, so it is held here; image rows need none and get a null pointer.
        const auto disk_table = disk_scan ? testing::TestDrives::from_json(fmt::format(
                                    R"({{"auto":false,"disks":[{{"number":1,"device":"{}"}}]}})", (*mounted)->device()))
                                          : nullptr;
        // The row's index makes the id, loop-0 to loop-3, because all rows import into the same
        // harness.
        const std::string task_id = fmt::format("loop-{}", &row - rows);
        m_harness.import_task(
            disk_scan ? R"(\\.\PhysicalDrive1)" : image.string(), { testing::found_file("/Lost/d.bin", "7") }, task_id);
        (*m_harness.manager.store().write())->find_task_mut(task_id).value()->source_type = row.source_type;
        // Read through the mount and compared again after the run: the "restored" folder must not
        // have been made.
        const auto mount_before = listing((*mounted)->mount_folder());

        const RecoverSummary summary = run_recovery(m_harness.manager, "",
            { task_id, { m_harness.file_id(task_id, "d.bin") }, (*mounted)->mount_folder() + "/restored" }, nullptr);
        EXPECT_EQ(summary.recovered, 0U);
        EXPECT_TRUE(summary.refused);
        EXPECT_EQ(summary.errors, std::vector<std::string> { std::string(on_source_text) });
        EXPECT_EQ(listing((*mounted)->mount_folder()), mount_before);
    }
    // Reported at the end, after the rows that could run have been checked.
    if (!not_run.empty())
        GTEST_SKIP() << "needs root, loop devices and the file systems' drivers; not run: "
                     << ::testing::PrintToString(not_run);
}

TEST_F(RecoveryJobTest, TwoJobsOnOneInodeAtOnce)
{
    const auto ids = deleted_files(1);
    // Each export waits until the other has begun, so both are sure to work on record 101 at the
    // same time. If one job failed before its export, the other would wait here without end.
    std::latch both_exporting(2);
    m_harness.recorder.behaviour = [&](const ExporterCall& call) {
        both_exporting.arrive_and_wait();
        // The content is the export folder of the call, so each recovered file tells which job it
        // came from.
        return ExporterAnswer { std::nullopt, call.folder };
    };
    // Sized beforehand: each thread writes its own element, so the vector never moves and needs no
    // lock. The summaries are read after both joins.
    std::vector<RecoverSummary> summaries(2);
    std::vector<std::thread> jobs;
    // job is captured by value, because the loop changes it while the thread may not have read it
    // yet.
    for (std::size_t job = 0; job < 2; ++job)
        jobs.emplace_back([&, job] { summaries[job] = run_recovery(m_harness.manager, "", request(ids), nullptr); });
    for (std::thread& job : jobs)
        job.join();
    const auto calls = m_harness.recorder.calls();
    ASSERT_EQ(calls.size(), 2U);
    // Both jobs use the same temporary name, frn_101, so separate folders are what keeps one from
    // overwriting the other's export.
    EXPECT_NE(calls[0].folder, calls[1].folder);
    EXPECT_EQ(calls[0].temp, "frn_101");
    EXPECT_EQ(calls[1].temp, "frn_101");
    EXPECT_EQ(summaries[0].recovered + summaries[1].recovered, 2U);
    // Which job gets the plain name is open, so the contents are compared as sets. Mixed-up
    // exports would leave one folder name twice and the sets would differ.
    const std::set<std::string> contents { read_text(out("E/Deleted/f1.bin")), read_text(out("E/Deleted/f1_(1).bin")) };
    EXPECT_EQ(contents, (std::set<std::string> { calls[0].folder, calls[1].folder }));
    // Both export folders are gone with their jobs.
    EXPECT_EQ(std::distance(fs::directory_iterator(out("")), fs::directory_iterator {}), 1);
}

} // namespace
} // namespace quillmar::tasks
