/*
 * Drives run_scan from a stored task to its final status, with recording lambdas in place of the
 * four source roads. The driver loads the task, checks its source, announces it as running, picks
 * a road and depth from mode and type, and turns the road's outcome into the closing status. Tests
 * script that outcome through the fixture's body, which can also cancel the task, note a partial
 * result or poison the store midway. The last test follows a pause and resume through both the
 * stored task and the events.
 */
#include "scan/scan_driver.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "scan/live_file_step.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using foundation::AppError;
using foundation::AppResult;
using index::TaskStatus;
using testing::ScanHarness;

// What the driver handed to a road. The tests compare it to see which road was taken, with which
// source and depth.
struct RouteCall {
    std::string route;
    std::string source;
    ScanDepth depth;
};

// A harness whose source roads record their calls and run what the test gives them.
struct DriverFixture {
    DriverFixture()
        : drives({ { 'E', device.write_text("device.img", "volume"), folder.path() } })
    {
        // Task working folders are made below this variable's folder, so the tests write to a
        // temporary place. One test points it at a file to make that fail.
        env.set("XDG_DATA_HOME", data.path());
        image = folder.write_text("disk.img", "not really a disk");
        auto road = [this](std::string name) {
            // The name is captured by value because the parameter of road is gone once this lambda
            // is returned. body is looked up at call time, so a test may set it after the fixture
            // is built.
            return [this, name](ScanContext&, const std::string&, const std::string& source, ScanDepth depth) {
                calls.push_back({ name, source, depth });
                return body ? body() : AppResult<void> {};
            };
        };
        harness.context.routes.volume = road("volume");
        harness.context.routes.device = road("device");
        harness.context.routes.image = road("image");
        harness.context.routes.folder = road("folder");
    }

    std::string create(const std::string& mode, const std::string& type, const std::string& source)
    {
        return harness.create_task(mode, type, source);
    }

    testing::TempDir folder;
    testing::TempDir data;
    testing::TempDir device;
    // Declared after the temporary folders and so destroyed before them, as members are torn down
    // in reverse order.
    testing::ScopedEnv env;
    testing::TestDrives drives;
    ScanHarness harness;
    std::string image;
    std::vector<RouteCall> calls;
    // Outcome of whichever road is called; left empty, the road simply succeeds.
    std::function<AppResult<void>()> body;
};

TEST(ScanDriver, ChoosesTheRoadByModeAndSourceKind)
{
    // The mode is matched by exact case, and an unmatched one such as "Deep" falls back to a quick
    // scan, while the type "Volume" still counts as a volume. An empty type is taken as a volume
    // too. "carve" runs the deep depth, and the mode "folder" picks the folder road even when the
    // type says volume.
    const struct {
        const char* mode;
        const char* type;
        const char* route;
        ScanDepth depth;
    } rows[] = {
        { "quick", "volume", "volume", ScanDepth::Quick },
        { "Deep", "volume", "volume", ScanDepth::Quick },
        { "deep", "volume", "volume", ScanDepth::Deep },
        { "carve", "volume", "volume", ScanDepth::Deep },
        { "quick", "Volume", "volume", ScanDepth::Quick },
        { "quick", "", "volume", ScanDepth::Quick },
        { "folder", "volume", "folder", ScanDepth::Quick },
        { "quick", "device", "device", ScanDepth::Quick },
        { "carve", "device", "device", ScanDepth::Deep },
        { "quick", "image", "image", ScanDepth::Quick },
        { "deep", "image", "image", ScanDepth::Deep },
        { "quick", "folder", "folder", ScanDepth::Quick },
        { "deep", "folder", "folder", ScanDepth::Deep },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + "/" + row.type);
        DriverFixture fixture;
        const std::string type = row.type;
        // Each kind needs a source that passes the check made before the road is called, so the
        // image and folder rows use paths that exist.
        const std::string source = type == "image" ? fixture.image
            : type == "folder"                     ? fixture.folder.path()
            : type == "device"                     ? "E:"
                                                   : "E:\\";
        const std::string id = fixture.create(row.mode, row.type, source);
        ASSERT_TRUE(run_scan(fixture.harness.context, id));
        ASSERT_EQ(fixture.calls.size(), 1u);
        EXPECT_EQ(fixture.calls[0].route, row.route);
        EXPECT_EQ(fixture.calls[0].source, source);
        EXPECT_EQ(fixture.calls[0].depth, row.depth);
        // The deep roads get the task's working folder.
        EXPECT_EQ(std::filesystem::is_directory(task_work_folder(id).value()), row.depth == ScanDepth::Deep);

        // A run without trouble sends exactly two status events; the road itself sends none here.
        EXPECT_EQ(fixture.harness.events.statuses(), (std::vector<std::string> { "running", "completed" }));
        const auto first = fixture.harness.events.named("task-status").front().payload;
        EXPECT_EQ(first.at("message"), "PHASE|scanPhasePrepare|Starting scan...");
        const auto task = fixture.harness.task(id);
        EXPECT_EQ(task.status, "completed");
        EXPECT_EQ(task.progress, 1.0);
        // The stub road adds no files, so the closing message is the no_deleted form with all its
        // counts at 0.
        EXPECT_EQ(task.message, "SCAN_COMPLETE|no_deleted|0|0|0|0");
    }
}

TEST(ScanDriver, FinishedTasksNeverRunAgain)
{
    for (const TaskStatus status : { TaskStatus::Completed, TaskStatus::Failed, TaskStatus::Cancelled }) {
        SCOPED_TRACE(std::string(index::task_status_text(status)));
        DriverFixture fixture;
        const std::string id = fixture.create("quick", "volume", "E:\\");
        // Any final status blocks the run, even at progress 0.4. run_scan still reports success,
        // but it calls no road and sends no event.
        fixture.harness.store_status(id, status, 0.4);
        EXPECT_TRUE(run_scan(fixture.harness.context, id));
        EXPECT_TRUE(fixture.calls.empty());
        EXPECT_TRUE(fixture.harness.events.events().empty());
    }
}

TEST(ScanDriver, RejectedSourceFailsTheTaskAtItsProgress)
{
    DriverFixture fixture;
    const std::string missing = fixture.folder.path() + "/missing";
    const std::string id = fixture.create("quick", "folder", missing);
    // Gives the task a progress other than 0, so the check below can tell a kept value from a
    // reset one. Running is not a final status, so the driver still goes on to check the source.
    fixture.harness.store_status(id, TaskStatus::Running, 0.3);
    const auto result = run_scan(fixture.harness.context, id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::InvalidSource);
    EXPECT_TRUE(fixture.calls.empty());
    const auto task = fixture.harness.task(id);
    EXPECT_EQ(task.status, "failed");
    EXPECT_EQ(task.progress, 0.3);
    // The display text of the error (the temporary folder's random name is left out of the comparison, since the
    // rewording may touch it).
    ASSERT_TRUE(task.message);
    EXPECT_TRUE(task.message->starts_with("invalid source: folder does not exist: ")) << *task.message;
    EXPECT_TRUE(task.message->ends_with("/missing; check the path or choose the folder with Browse")) << *task.message;
}

TEST(ScanDriver, EndStatusOfTheRoadsOutcome)
{
    const struct {
        const char* name;
        std::function<AppResult<void>(ScanHarness&, const std::string&)> road;
        std::string status;
        std::string message;
        // The error kind run_scan should return; empty means that it should succeed.
        std::optional<AppError::Kind> error;
    } rows[] = {
        { "cancel while the road succeeds",
            [](ScanHarness& h, const std::string& id) {
                // The road returns success, yet the request made during it decides the outcome, so
                // the driver has to look at the cancel flag after the road is done.
                h.control.request_cancel(id);
                return AppResult<void> {};
            },
            "cancelled", "cancelled", AppError::Kind::Cancelled },
        { "road cancelled",
            [](ScanHarness&, const std::string&) -> AppResult<void> { return core::failure(AppError::cancelled()); },
            "cancelled", "cancelled", AppError::Kind::Cancelled },
        { "road failed",
            [](ScanHarness&, const std::string&) -> AppResult<void> {
                return core::failure(AppError::io(core::Error { core::ErrorCode::Io, "disk full" }));
            },
            "failed", "io error: disk full", AppError::Kind::Io },
        // A road whose tool stopped early ends as partial with the first reason it noted, never as complete; a cancel
        // still wins.
        { "road with a partial result",
            [](ScanHarness& h, const std::string& id) {
                // The first reason is kept and the later one dropped. Its bar is turned into a
                // slash, "(a | b)" to "(a / b)", because the bar separates the fields of the
                // message.
                h.control.mark_partial(id, "fls exited with code 1 (a | b)");
                h.control.mark_partial(id, "a later reason");
                return AppResult<void> {};
            },
            "completed", "MSG|scanPartial|0|fls exited with code 1 (a / b)", std::nullopt },
        { "cancel of a road with a partial result",
            [](ScanHarness& h, const std::string& id) {
                h.control.mark_partial(id, "fls stopped at its time limit of 60 s");
                h.control.request_cancel(id);
                return AppResult<void> {};
            },
            "cancelled", "cancelled", AppError::Kind::Cancelled },
        { "store poisoned during the road",
            [](ScanHarness& h, const std::string&) {
                // The scan still counts as completed when only its final status cannot be saved.
                // The message in the event is then the one place that tells of it.
                h.poison_store();
                return AppResult<void> {};
            },
            "completed", "Scan completed (failed to save status)", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DriverFixture fixture;
        const std::string id = fixture.create("quick", "volume", "E:\\");
        fixture.body = [&] {
            // Moves the stored progress to 0.45 in the middle of the run. Failed and cancelled
            // tasks must end there, while completed ones go to 1.0.
            fixture.harness.store_status(id, TaskStatus::Running, 0.45);
            return row.road(fixture.harness, id);
        };
        const auto result = run_scan(fixture.harness.context, id);
        EXPECT_EQ(result.has_value(), !row.error.has_value());
        // The check above does not stop the test on a mismatch, so both sides are tested before
        // the error is read.
        if (row.error && !result) {
            EXPECT_EQ(result.error().kind(), *row.error);
        }
        const auto last = fixture.harness.events.named("task-status").back().payload;
        EXPECT_EQ(last.at("status"), row.status);
        EXPECT_EQ(last.at("message"), row.message);
        EXPECT_EQ(last.at("progress"), row.status == "completed" ? 1.0 : 0.45);
        // A poisoned store cannot be read back, so for that row only the event is checked.
        if (!fixture.harness.store.is_poisoned()) {
            EXPECT_EQ(fixture.harness.task(id).status, row.status);
        }
    }
}

TEST(ScanDriver, PoisonedStoreAtTheStartTouchesNothing)
{
    DriverFixture fixture;
    const std::string id = fixture.create("quick", "volume", "E:\\");
    // Poisoned before the run, unlike the later test: the driver cannot even load the task, so it
    // returns the error without calling a road or sending an event.
    fixture.harness.poison_store();
    const auto result = run_scan(fixture.harness.context, id);
    ASSERT_FALSE(result);
    EXPECT_EQ(foundation::fmt_app_error(result.error()), "Database lock unavailable");
    EXPECT_TRUE(fixture.calls.empty());
    EXPECT_TRUE(fixture.harness.events.events().empty());
}

TEST(ScanDriver, PoisonedStoreMidScanFailsTheTaskThroughTheThreadGuard)
{
    DriverFixture fixture;
    const std::string id = fixture.create("quick", "volume", "E:\\");
    // The store breaks once the road is running, and indexing a live file then needs it. The
    // failure leaves run_scan and reaches the guard around it.
    fixture.body = [&]() -> AppResult<void> {
        fixture.harness.poison_store();
        return index_live_files(fixture.harness.context, id, { "E:\\a.txt" }, { 0.0, 1.0 });
    };
    // The guard wraps the whole run, as it has to report a failed status when the store can no
    // longer record one. That report reaches the listener as an event with progress 0.95.
    const auto result
        = testing::run_guarded(fixture.harness.context, id, [&] { return run_scan(fixture.harness.context, id); });
    ASSERT_FALSE(result);
    const auto last = fixture.harness.events.named("task-status").back().payload;
    EXPECT_EQ(last.at("status"), "failed");
    EXPECT_EQ(last.at("progress"), 0.95);
}

TEST(ScanDriver, UnknownTask)
{
    DriverFixture fixture;
    const auto result = run_scan(fixture.harness.context, "no such task");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::TaskNotFound);
}

TEST(ScanDriver, RoadThatIsNotBuiltFailsTheTask)
{
    DriverFixture fixture;
    // An unset route is an ordinary failure: the task ends as failed with a message naming the
    // road, and the empty function is not called.
    fixture.harness.context.routes.device = nullptr;
    const std::string id = fixture.create("quick", "device", "E:");
    ASSERT_FALSE(run_scan(fixture.harness.context, id));
    EXPECT_EQ(fixture.harness.task(id).message, "the device scan is not available");
}

TEST(ScanDriver, WorkingFolderThatCannotBeMadeFailsADeepScan)
{
    DriverFixture fixture;
    fixture.env.set("XDG_DATA_HOME", fixture.image); // a file: no folder can be made below it
    const std::string id = fixture.create("deep", "volume", "E:\\");
    const auto result = run_scan(fixture.harness.context, id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
    // The working folder is made before the road is chosen to run, so a deep scan that cannot have
    // one does no scanning at all.
    EXPECT_TRUE(fixture.calls.empty());
    EXPECT_EQ(fixture.harness.task(id).status, "failed");
}

TEST(ScanDriver, PauseAndResumeKeepTheStoredTaskWithTheEvents)
{
    DriverFixture fixture;
    const std::string id = fixture.create("quick", "volume", "E:\\");
    // A reference, so the flag and progress changes made in the body act on the same context that
    // run_scan is using.
    ScanContext& context = fixture.harness.context;
    std::string stored_while_paused;
    fixture.body = [&]() -> AppResult<void> {
        emit_scan_progress(context, id, 0.3, "first", Persist::Yes);
        // The pause command: flag, then status.
        context.control.set_paused(id, true);
        // The flag goes up before the status is stored, and the same order is kept on resume: flag
        // first, then status.
        set_task_status(context, id, TaskStatus::Paused, 0.3, "paused");
        // Reported while paused, this must neither reach the listener nor touch the stored task.
        // If it were saved, the status could turn back to running; if it were sent, "while paused"
        // and 0.5 would show up in the lists checked below.
        emit_scan_progress(context, id, 0.5, "while paused", Persist::Yes);
        stored_while_paused = fixture.harness.task(id).status;
        // The resume command a second later.
        fixture.harness.driven_clock.at(fixture.harness.driven_clock.elapsed() + 1s, [&] {
            context.control.set_paused(id, false);
            // Takes the progress back from the stored task, here 0.3, so the resumed scan goes on
            // from what was saved at the pause.
            context.control.seed_scan_progress(id, fixture.harness.task(id).progress);
            set_task_status(context, id, TaskStatus::Running, 0.3, "resumed");
        });
        // Waits here until the resume callback has run. A cancel during the pause would leave the
        // body with the gate's error.
        TRY_VOID(pause_gate(context, id));
        // A report of 0.2 after 0.3 is sent as 0.3, since progress does not go back. That is why
        // the fractions below are 0.3 twice.
        emit_scan_progress(context, id, 0.2, "after", Persist::Yes);
        return {};
    };
    ASSERT_TRUE(run_scan(context, id));
    EXPECT_EQ(stored_while_paused, "paused");
    EXPECT_EQ(
        fixture.harness.events.statuses(), (std::vector<std::string> { "running", "paused", "running", "completed" }));
    EXPECT_EQ(fixture.harness.events.progress_texts(), (std::vector<std::string> { "first", "after" }));
    EXPECT_EQ(fixture.harness.events.progress_fractions(), (std::vector<double> { 0.3, 0.3 }));
    // The resume comes one second after the pause, and the gate may take up to 200 ms more to
    // notice it.
    EXPECT_LE(fixture.harness.driven_clock.elapsed(), 1200ms);
}

} // namespace
} // namespace quillmar::scan
