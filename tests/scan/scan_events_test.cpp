/*
 * Checks how a scan's status, progress, messages and tree changes reach two places: the events
 * sent to the page and the task kept in the store. A typical test builds a fresh harness, creates
 * a task, calls the emitting functions with the harness's context, then compares the recorded
 * events with the stored task. The two can differ on purpose, since an event may go out while the
 * store is busy, poisoned or not asked to record. The control adds a third state, the pause and
 * cancel flags and the last sent fraction, which decides whether and at what fraction a report is
 * sent.
 */
#include "scan/scan_events.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "scan_harness.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using index::TaskStatus;
using testing::ScanHarness;

// Holds the store's write lock on another thread until released.
class LockHolder {
public:
    // Returns only once the other thread has the lock, so the code after it meets a store that is
    // already held. The thread keeps a reference to the store, which must therefore outlive this
    // object.
    explicit LockHolder(TaskStoreLock& store, bool shared = false)
    {
        std::promise<void> holding;
        auto held = holding.get_future();
        m_thread
            = std::thread([&store, shared, holding = std::move(holding), released = m_release.get_future()]() mutable {
                  if (shared) {
                      // The guard lives to the end of this block, so the lock stays taken until
                      // release() fulfils the promise behind released.
                      auto guard = store.read();
                      holding.set_value();
                      released.wait();
                  } else {
                      auto guard = store.write();
                      holding.set_value();
                      released.wait();
                  }
              });
        held.wait();
    }
    ~LockHolder() { release(); }
    // May be called before the destructor calls it again: after the join the thread is no longer
    // joinable, and the second call returns before set_value, which would throw on a promise
    // already fulfilled. Because of the join, the lock is free when this returns.
    void release()
    {
        if (!m_thread.joinable())
            return;
        m_release.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_release;
    std::thread m_thread;
};

TEST(ScanEvents, StatusIsRecordedRewordedClampedAndSent)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    // 1.7 lies above the range and has to come out as 1.0, and the padded text has to come out as
    // the friendly wording, both in the store and in the event.
    set_task_status(harness.context, id, TaskStatus::Running, 1.7, "  Reading $MFT records ");

    const auto task = harness.task(id);
    EXPECT_EQ(task.status, "running");
    EXPECT_EQ(task.progress, 1.0);
    EXPECT_EQ(task.message, "Scanning deleted files...");
    const auto events = harness.events.named("task-status");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload,
        (core::Json { { "taskId", id }, { "status", "running" }, { "progress", 1.0 },
            { "message", "Scanning deleted files..." } }));
}

TEST(ScanEvents, StatusOfAMissingTaskIsStillSent)
{
    ScanHarness harness;
    set_task_status(harness.context, "ghost", TaskStatus::Paused, 0.3, "paused");
    EXPECT_EQ(harness.events.statuses(), std::vector<std::string> { "paused" });
}

TEST(ScanEvents, BusyStoreGivesUpAfterAHundredTriesButSendsTheStatus)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    LockHolder holder(harness.store); // held for as long as the call takes: a second and more
    // A hundred tries have 99 pauses between them, and 99 times 5 ms gives the 495 ms expected
    // below.
    set_task_status(harness.context, id, TaskStatus::Paused, 0.4, "paused");
    // 100 tries with a 5 ms pause between two of them, on the driven clock.
    EXPECT_EQ(harness.driven_clock.elapsed(), 495ms);
    EXPECT_EQ(harness.events.statuses(), std::vector<std::string> { "paused" });
    // The lock has to be given back first, because reading the task takes the same lock. The
    // status still being "pending" then shows that the write was dropped and not put off.
    holder.release();
    EXPECT_EQ(harness.task(id).status, "pending");
}

TEST(ScanEvents, FinalStatusWaitsForTheStore)
{
    ScanHarness harness(testing::ClockKind::Steady);
    const std::string id = harness.create_task();
    auto holder = std::make_unique<LockHolder>(harness.store);
    // The async policy forces a thread of its own. A deferred call would start only at get(), and
    // wait_for would then answer deferred instead of timeout.
    auto writer = std::async(std::launch::async, [&] {
        set_task_status(
            harness.context, id, TaskStatus::Completed, 1.0, "SCAN_COMPLETE|no_deleted|0|0|0|0", StatusWrite::Wait);
    });
    // Held for a second, twice as long as the tries of a command would last.
    EXPECT_EQ(writer.wait_for(1s), std::future_status::timeout);
    // Must come before writer.get(), or this thread would wait for a writer that is itself waiting
    // for the lock.
    holder.reset();
    writer.get();
    EXPECT_EQ(harness.task(id).status, "completed");
    EXPECT_EQ(harness.task(id).message, "SCAN_COMPLETE|no_deleted|0|0|0|0");
}

TEST(ScanEvents, FinalStatusOnAPoisonedStoreIsOnlySent)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    // Only the event can be checked afterwards, as harness.task throws on a poisoned store.
    harness.poison_store();
    set_task_status(harness.context, id, TaskStatus::Failed, 0.95, "x", StatusWrite::Wait);
    EXPECT_EQ(harness.events.statuses(), std::vector<std::string> { "failed" });
}

TEST(ScanEvents, ProgressNeverGoesBackAndIsRecordedWhenAsked)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.store_status(id, TaskStatus::Running, 0.0);
    emit_scan_progress(harness.context, id, 0.6, "first", Persist::Yes);
    emit_scan_progress(harness.context, id, 0.4, "second", Persist::Yes);
    // Out of range values meet both rules: -0.2 is lifted to the 0.6 already sent, and 1.7 is cut
    // to 1.0. Neither call asks for a record, so the store stays at 0.6 and "second".
    emit_scan_progress(harness.context, id, -0.2, "third");
    emit_scan_progress(harness.context, id, 1.7, "fourth");

    EXPECT_EQ(harness.events.progress_fractions(), (std::vector<double> { 0.6, 0.6, 0.6, 1.0 }));
    EXPECT_EQ(harness.events.progress_texts(), (std::vector<std::string> { "first", "second", "third", "fourth" }));
    const auto task = harness.task(id);
    EXPECT_EQ(task.progress, 0.6);
    EXPECT_EQ(task.message, "second");
}

TEST(ScanEvents, ProgressRecordLeavesAPausedOrCancelledTaskAlone)
{
    // The command stored the status just before the report went out; the report must not turn it back.
    for (const TaskStatus status : { TaskStatus::Paused, TaskStatus::Cancelled, TaskStatus::Completed }) {
        SCOPED_TRACE(std::string(index::task_status_text(status)));
        ScanHarness harness;
        const std::string id = harness.create_task();
        // This changes the store but not the control's flags, so the event still goes out and only
        // the record is refused.
        harness.store_status(id, status, 0.5);
        emit_scan_progress(harness.context, id, 0.7, "late report", Persist::Yes);
        EXPECT_EQ(harness.events.progress_texts(), std::vector<std::string> { "late report" });
        const auto task = harness.task(id);
        EXPECT_EQ(task.status, index::task_status_text(status));
        EXPECT_EQ(task.progress, 0.5);
    }
}

TEST(ScanEvents, ProgressWithTheStoreHeldIsSentButNotRecorded)
{
    // A reader blocks the record as much as a writer does, since changing the task needs the lock
    // exclusively.
    for (const bool shared : { true, false }) {
        SCOPED_TRACE(shared ? "reader" : "writer");
        ScanHarness harness;
        const std::string id = harness.create_task();
        harness.store_status(id, TaskStatus::Running, 0.1);
        {
            LockHolder holder(harness.store, shared);
            emit_scan_progress(harness.context, id, 0.5, "while held", Persist::Yes);
        }
        EXPECT_EQ(harness.events.progress_texts(), std::vector<std::string> { "while held" });
        EXPECT_EQ(harness.task(id).progress, 0.1);
    }
}

TEST(ScanEvents, NothingIsSentWhilePausedOrCancelled)
{
    ScanHarness harness;
    const std::string paused = harness.create_task();
    const std::string cancelled = harness.create_task();
    harness.store_status(paused, TaskStatus::Running, 0.0);
    // Here it is the control's flags that silence the reports; the stored status of the paused
    // task is still running.
    harness.control.set_paused(paused, true);
    harness.control.request_cancel(cancelled);
    for (const std::string& id : { paused, cancelled }) {
        emit_scan_progress(harness.context, id, 0.5, "x", Persist::Yes);
        emit_scan_message(harness.context, id, "y");
        emit_mft_phase(harness.context, id, "D:\\", std::nullopt);
    }
    EXPECT_TRUE(harness.events.named("scan-progress").empty());
    EXPECT_EQ(harness.task(paused).progress, 0.0);
    // A report that was held back must not raise the last sent fraction, or the next message would
    // go out at a fraction the page was never shown.
    EXPECT_EQ(harness.control.last_sent_progress(paused), 0.0);
    // Status changes still go through: they are how a task becomes paused or cancelled.
    set_task_status(harness.context, paused, TaskStatus::Paused, 0.0, "paused");
    EXPECT_EQ(harness.events.statuses(), std::vector<std::string> { "paused" });
}

TEST(ScanEvents, MessageGoesOutAtTheLastSentFractionUnrecorded)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.store_status(id, TaskStatus::Running, 0.0);
    // Sets the control's last sent fraction without an event or a store write, which is why the
    // message goes out at 0.35 while the stored progress stays 0.0.
    harness.control.seed_scan_progress(id, 0.35);
    emit_scan_message(harness.context, id, "MSG|tipAdminDeleted");
    EXPECT_EQ(harness.events.progress_fractions(), std::vector<double> { 0.35 });
    EXPECT_EQ(harness.events.progress_texts(), std::vector<std::string> { "MSG|tipAdminDeleted" });
    EXPECT_EQ(harness.task(id).progress, 0.0);
}

TEST(ScanEvents, MftPhaseAtAtLeastPointEightTwoRecorded)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.store_status(id, TaskStatus::Running, 0.0);
    emit_mft_phase(harness.context, id, "D:\\", std::nullopt);
    // The phase goes out at the larger of 0.82 and the last sent fraction: first 0.82 over 0.0,
    // then 0.9. A missing detail still leaves its closing bar in the text.
    harness.control.seed_scan_progress(id, 0.9);
    emit_mft_phase(harness.context, id, "D:\\", "Time limit 15 seconds");
    EXPECT_EQ(harness.events.progress_fractions(), (std::vector<double> { 0.82, 0.9 }));
    EXPECT_EQ(harness.events.progress_texts(),
        (std::vector<std::string> { "PHASE|scanPhaseMft|D:\\|", "PHASE|scanPhaseMft|D:\\|Time limit 15 seconds" }));
    EXPECT_EQ(harness.task(id).message, "PHASE|scanPhaseMft|D:\\|Time limit 15 seconds");
}

TEST(ScanEvents, TreeEventPayloads)
{
    ScanHarness harness;
    emit_tree_updated(harness.context, "t", 500);
    emit_tree_layer_updated(harness.context, "t", "Data/Old", 3, std::nullopt);
    emit_tree_layer_updated(harness.context, "t", "Data", 2, 17);
    const auto events = harness.events.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "scan-tree-updated");
    EXPECT_EQ(events[0].payload, (core::Json { { "taskId", "t" }, { "indexed", 500 }, { "priority", true } }));
    EXPECT_EQ(events[1].name, "scan-tree-layer-updated");
    EXPECT_EQ(events[1].payload,
        (core::Json { { "taskId", "t" }, { "parentRel", "Data/Old" }, { "parentNodeId", nullptr }, { "indexed", 3 } }));
    EXPECT_EQ(events[2].payload.at("parentNodeId"), 17);
    // The comparison above passes with a signed 3, so it doesn't tell the number types apart; this
    // line does.
    EXPECT_TRUE(events[1].payload.at("indexed").is_number_unsigned());
}

TEST(ScanEvents, ConcurrentReportersNeverMakeTheBarFall)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.store_status(id, TaskStatus::Running, 0.0);
    std::vector<std::thread> reporters;
    for (int t = 0; t < 8; ++t) {
        reporters.emplace_back([&, t] {
            // Seeding by thread number repeats each thread's fractions from run to run; only the
            // interleaving varies.
            std::mt19937 random(static_cast<unsigned>(t));
            std::uniform_real_distribution<double> fraction(0.0, 1.0);
            for (int i = 0; i < 1000; ++i)
                emit_scan_progress(harness.context, id, fraction(random), "r", i % 7 == 0 ? Persist::Yes : Persist::No);
        });
    }
    for (std::thread& reporter : reporters)
        reporter.join();
    const std::vector<double> sent = harness.events.progress_fractions();
    ASSERT_EQ(sent.size(), 8000u);
    // Equal neighbours count as sorted, which is needed because a lower report repeats the highest
    // fraction so far. The order holds only if raising the fraction and sending it happen as one
    // step across threads.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    // Only every seventh report asks for a record, so the stored progress may lag behind the last
    // one sent.
    EXPECT_LE(harness.task(id).progress, sent.back());
}

TEST(ScanEvents, DatabaseLockUnavailableText)
{
    EXPECT_EQ(foundation::fmt_app_error(db_lock_unavailable()), "Database lock unavailable");
}

} // namespace
} // namespace quillmar::scan
