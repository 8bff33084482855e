/*
 * Drives a scan task through its life with the real start, pause, cancel and resume functions
 * while the scan itself is replaced by small lambdas. Starting a scan registers its control state,
 * hands a body to the thread hook and reports through "task-status" events, which a recorder
 * collects. The tests compare those events with the status kept in the store, since the two can
 * part ways once the store is poisoned. The command tests skip the scan: they put a task into a
 * given status and check the event, the stored status and the control flags after one call.
 */
#include "tasks/task_control.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "scan/scan_events.h"
#include "support/log_capture.h"
#include "tasks/scan_thread.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

using foundation::AppError;
using foundation::AppResult;
using index::TaskStatus;
using testing::TasksHarness;

// The running event with this text goes out before the runner is called, so it heads the expected
// list of each outcome below.
constexpr std::string_view prepare_text = "PHASE|scanPhasePrepare|Starting scan...";

// Progress is compared exactly. That works because the values are handed through as given, such as
// 0.4, and not computed.
struct StatusEvent {
    std::string status;
    double progress;
    std::string message;
    bool operator==(const StatusEvent&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison of event lists shows
// readable text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const StatusEvent& event)
{
    return out << event.status << " " << event.progress << " " << event.message;
}

// Keeps the order in which the events were sent and drops those of other names, so a test can
// compare the whole list and notice an extra status event as well as a missing one.
std::vector<StatusEvent> status_events(const testing::RecordingEvents& events)
{
    std::vector<StatusEvent> found;
    for (const auto& event : events.named("task-status"))
        found.push_back({ event.payload["status"].get<std::string>(), event.payload["progress"].get<double>(),
            testing::without_isolation(event.payload["message"].get<std::string>()) });
    return found;
}

// Replaces just the scan; the other options keep their defaults.
TaskManagerOptions with_runner(ScanRunner runner)
{
    TaskManagerOptions options;
    options.run_scan = std::move(runner);
    return options;
}

TEST(RunTask, EndsEveryOutcomeOfTheScanWithAStatus)
{
    // The last entry of expected is also compared with the stored status, so the list must not be
    // empty.
    struct Row {
        const char* name;
        ScanRunner runner;
        std::vector<StatusEvent> expected;
        std::vector<std::string> log;
    };
    // The event carries the display form of the error, while the log line in the same row carries
    // its debug form, InvalidSource("no device selected").
    const std::string failed_text = "invalid source: no device selected";
    // The rows differ in who writes the end. A runner that has set a final status keeps it, even
    // if it then returns an error. One that returns an error without a status gets "failed" at
    // progress 0, and one that throws gets "failed" at 0.95. Errors and throws are logged in
    // either case.
    const Row rows[] = {
        { "a scan that writes its own end",
            [](scan::ScanContext& context, const std::string& id) -> AppResult<void> {
                scan::set_task_status(context, id, TaskStatus::Completed, 1.0, "done");
                return {};
            },
            { { "running", 0, std::string(prepare_text) }, { "completed", 1, "done" } }, {} },
        { "a source failing validation before the scan begins",
            [](scan::ScanContext&, const std::string&) -> AppResult<void> {
                // No status is set before this return, so the code around the runner has to add
                // the "failed" event.
                return core::failure(AppError::invalid_source("no device selected"));
            },
            { { "running", 0, std::string(prepare_text) }, { "failed", 0, failed_text } },
            { "ERROR vesko_lib::service::tasks: run_task error: InvalidSource(\"no device selected\")" } },
        { "a cancelled scan that wrote its own end",
            [](scan::ScanContext& context, const std::string& id) -> AppResult<void> {
                // The error returned next must not turn this end into "failed": the expected list
                // stops at "cancelled", and the error appears in the log alone.
                scan::set_task_status(context, id, TaskStatus::Cancelled, 0.5, "cancelled");
                return core::failure(AppError::cancelled());
            },
            { { "running", 0, std::string(prepare_text) }, { "cancelled", 0.5, "cancelled" } },
            { "ERROR vesko_lib::service::tasks: run_task error: Cancelled" } },
        { "a throw with a text",
            [](scan::ScanContext&, const std::string&) -> AppResult<void> { throw std::runtime_error("boom"); },
            { { "running", 0, std::string(prepare_text) },
                { "failed", 0.95, "Internal scan error: boom (rescan or check logs)" } },
            { "ERROR vesko_lib::service::tasks: run_task panicked" } },
        { "a throw of something else", [](scan::ScanContext&, const std::string&) -> AppResult<void> { throw 42; },
            { { "running", 0, std::string(prepare_text) },
                { "failed", 0.95, "Internal scan error: unknown panic (rescan or check logs)" } },
            { "ERROR vesko_lib::service::tasks: run_task panicked" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row and ahead of the harness, so the lines compared below belong to
        // this row's run.
        testing::LogCapture log;
        TasksHarness harness(with_runner(row.runner));
        const auto started = start_scan_body(harness.manager, { "n", "quick", "volume", "E:\\", false });
        ASSERT_TRUE(started.has_value());
        // The events are read straight after the start call, so with the default thread hook the
        // scan has already run to its end by then.
        EXPECT_EQ(status_events(*harness.events), row.expected);
        EXPECT_EQ(harness.task(*started).status, row.expected.back().status);
        EXPECT_EQ(log.lines(), row.log);
    }
}

TEST(RunTask, AThrowUnderTheWriteGuardPoisonsTheStoreAndStillEndsTheThread)
{
    TasksHarness harness(with_runner([](scan::ScanContext& context, const std::string&) -> AppResult<void> {
        // The guard is still alive when the exception leaves the lambda. Its destruction during
        // unwinding is what poisons the store.
        auto guard = context.store.write();
        throw std::runtime_error("failed in a batch");
    }));
    const auto started = start_scan_body(harness.manager, { "n", "quick", "volume", "E:\\", false });
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(harness.manager.store().is_poisoned());
    // The status record is lost with the store, the event still goes out.
    const auto events = status_events(*harness.events);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events.back().status, "failed");
    EXPECT_EQ(events.back().progress, 0.95);
    // A poisoned store refuses reads, so the outcome has to be checked through the events and not
    // through the stored task.
    EXPECT_FALSE(list_tasks_body(harness.manager).has_value());
}

TEST(RunTask, RunsOnAThreadOfItsOwn)
{
    // Guards done and scan_thread, which the scan thread writes and the test thread reads.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread::id scan_thread;
    TaskManagerOptions options = with_runner([&](scan::ScanContext&, const std::string&) -> AppResult<void> {
        std::lock_guard lock(mutex);
        scan_thread = std::this_thread::get_id();
        done = true;
        ended.notify_all();
        return {};
    });
    // The thread is joined before the test ends: it holds the task manager's state until its body returns, and a
    // thread that outlived the test released that state while the program's statics were being destroyed.
    std::thread started_thread;
    // Takes the place of the harness's own hook so that the body gets a real thread, kept in a
    // local variable that the test can join.
    options.start_thread = [&started_thread](std::function<void()> body) -> core::Result<void> {
        started_thread = std::thread(std::move(body));
        return {};
    };
    TasksHarness harness(std::move(options));
    ASSERT_TRUE(start_scan_body(harness.manager, { "n", "quick", "volume", "E:\\", false }).has_value());
    {
        std::unique_lock lock(mutex);
        // The predicate covers a scan that ended before the wait began, when the notification
        // would otherwise be missed. The limit of ten seconds turns a scan that never runs into a
        // failure instead of a hang.
        EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
        EXPECT_TRUE(scan_thread != std::this_thread::get_id());
    }
    started_thread.join();
}

TEST(StartScan, AThreadThatCannotStartLeavesTheTaskFailed)
{
    TaskManagerOptions options;
    // Drops the body without running it, so no "running" event is sent and the one event expected
    // is the failure.
    options.start_thread = [](std::function<void()>) -> core::Result<void> {
        return core::fail(core::ErrorCode::Io, "Resource temporarily unavailable");
    };
    TasksHarness harness(std::move(options));
    const auto started = start_scan_body(harness.manager, { "", "quick", "volume", "E:\\", false });
    // The start still succeeds and returns an id. The failure is reported through the task, whose
    // message is the hook's error text unchanged.
    ASSERT_TRUE(started.has_value());
    const foundation::ScanTask task = harness.task(*started);
    EXPECT_EQ(task.status, "failed");
    EXPECT_EQ(task.message, "Resource temporarily unavailable");
    EXPECT_EQ(task.name, "");
    EXPECT_EQ(status_events(*harness.events),
        (std::vector<StatusEvent> { { "failed", 0, "Resource temporarily unavailable" } }));
}

TEST(TaskCommands, MoveTheStatusAsTheirTableSays)
{
    // An empty expected list means that the command must succeed without sending an event or
    // changing the stored status.
    struct Row {
        const char* name;
        std::string status;
        AppResult<void> (*command)(const TaskManager&, std::string_view);
        std::vector<StatusEvent> expected;
        bool paused;
        bool cancelled;
    };
    // Pausing is refused by the ended statuses in the table and not by a list of allowed ones, so
    // "Paused", unknown because of its capital, can still be paused. Pausing twice sends the event
    // again. Cancelling a cancelled task does not raise the flag, and resume acts on "paused"
    // alone, leaving a pending task as it is.
    const Row rows[] = {
        { "pause a running task", "running", pause_task_body, { { "paused", 0.4, "paused" } }, true, false },
        { "pause a paused task again", "paused", pause_task_body, { { "paused", 0.4, "paused" } }, true, false },
        { "pause a pending task", "pending", pause_task_body, { { "paused", 0.4, "paused" } }, true, false },
        { "pause a task of an unknown status", "Paused", pause_task_body, { { "paused", 0.4, "paused" } }, true,
            false },
        { "pause a completed task", "completed", pause_task_body, {}, false, false },
        { "pause a failed task", "failed", pause_task_body, {}, false, false },
        { "cancel a running task", "running", cancel_task_body, { { "cancelled", 0.4, "cancelled" } }, false, true },
        { "cancel a cancelled task", "cancelled", cancel_task_body, {}, false, false },
        { "resume a paused task", "paused", resume_task_body, { { "running", 0.4, "resumed" } }, false, false },
        { "resume a running task", "running", resume_task_body, {}, false, false },
        { "resume a pending task", "pending", resume_task_body, {}, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TasksHarness harness;
        const std::string id = harness.add_task("E:\\", row.status, 0.4);
        // add_task stores the status but leaves the control flag alone. Raising it here gives the
        // resume row a flag to clear; without it that row would pass even if resume left the flag
        // untouched.
        if (row.status == "paused")
            harness.manager.scan_control().set_paused(id, true);
        ASSERT_TRUE(row.command(harness.manager, id).has_value());
        EXPECT_EQ(status_events(*harness.events), row.expected);
        EXPECT_EQ(harness.manager.scan_control().is_paused(id), row.paused);
        EXPECT_EQ(harness.manager.scan_control().is_cancelled(id), row.cancelled);
        const std::string stored = row.expected.empty() ? row.status : row.expected.front().status;
        EXPECT_EQ(harness.task(id).status, stored);
        // None of the commands moves the progress: the 0.4 given to add_task is both what the
        // events carry and what stays stored.
        EXPECT_EQ(harness.task(id).progress, 0.4);
    }
}

TEST(TaskCommands, CancelOfAPausedTaskKeepsItsPauseFlag)
{
    TasksHarness harness;
    const std::string id = harness.add_task("E:\\", "running", 0.2);
    ASSERT_TRUE(pause_task_body(harness.manager, id).has_value());
    // Cancel raises its own flag beside the pause flag, so both are up afterwards. A raised pause
    // flag alone therefore does not mean that the task can be resumed.
    ASSERT_TRUE(cancel_task_body(harness.manager, id).has_value());
    EXPECT_EQ(harness.task(id).status, "cancelled");
    EXPECT_TRUE(harness.manager.scan_control().is_paused(id));
    EXPECT_TRUE(harness.manager.scan_control().is_cancelled(id));
    // Cancel is final: resuming changes nothing.
    ASSERT_TRUE(resume_task_body(harness.manager, id).has_value());
    EXPECT_EQ(harness.task(id).status, "cancelled");
}

TEST(TaskCommands, ResumeSeedsTheLastSentProgressWithTheStoredOne)
{
    TasksHarness harness;
    const std::string id = harness.add_task("E:\\", "paused", 0.3);
    // The value sent last is put above the stored one, 0.9 against 0.3. Resume must overwrite it
    // downwards; keeping the larger of the two would leave 0.9.
    harness.manager.scan_control().seed_scan_progress(id, 0.9);
    ASSERT_TRUE(resume_task_body(harness.manager, id).has_value());
    EXPECT_EQ(harness.manager.scan_control().last_sent_progress(id), 0.3);
}

TEST(TaskCommands, UnknownIdsAreTaskNotFound)
{
    TasksHarness harness;
    for (const auto command : { pause_task_body, cancel_task_body, resume_task_body }) {
        const auto answered = command(harness.manager, "nope");
        ASSERT_FALSE(answered.has_value());
        EXPECT_EQ(foundation::fmt_app_error(answered.error()), "task not found: nope");
    }
    // The id is checked before anything is announced, so a failed command leaves no event behind.
    EXPECT_TRUE(harness.events->events().empty());
}

TEST(ListTasks, NewestFirst)
{
    TasksHarness harness;
    EXPECT_TRUE(list_tasks_body(harness.manager)->empty());
    const std::string first = harness.add_task();
    const std::string second = harness.add_task();
    {
        // The dates are set against the order of adding: the task added first becomes the newer
        // one, so a list in order of insertion reversed would fail. The block ends the write guard
        // before the list is read, as a reader waits while one is held.
        auto guard = harness.manager.store().write();
        (*guard)->find_task_mut(first).value()->created_at = "2024-05-01T10:00:00Z";
        (*guard)->find_task_mut(second).value()->created_at = "2024-04-30T10:00:00Z";
    }
    const auto listed = list_tasks_body(harness.manager);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ(listed->at(0).id, first);
    EXPECT_EQ(listed->at(1).id, second);
}

TEST(StartScan, RegistersControlBeforeTheThreadRuns)
{
    bool allow_seen = false;
    TaskManagerOptions options;
    TaskManager* manager = nullptr;
    options.run_scan = [&](scan::ScanContext& context, const std::string& id) -> AppResult<void> {
        // Read from inside the scan, so the flag passed as the last start argument, true, must be
        // registered before the body is handed to the thread hook. Registering it later would
        // leave allow_seen false.
        allow_seen = context.control.allow_system(id);
        return {};
    };
    TasksHarness harness(std::move(options));
    manager = &harness.manager;
    const auto started = start_scan_body(*manager, { "n", "deep", "volume", "E:\\", true });
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(allow_seen);
    EXPECT_EQ(harness.task(*started).mode, "deep");
}

} // namespace
} // namespace quillmar::tasks
