/*
 * Checks the pacing of progress events on their way to the page: the first goes out at once, later
 * ones inside the interval are held, and only the newest survives. Status and tree events are not
 * held back. Most tests move a driven clock and call flush_due themselves, so timing is exact; the
 * last one runs the background flusher on real time.
 */
#include "scan/throttled_events.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/driven_clock.h"
#include "support/recording_events.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;

core::Json progress(const std::string& task, double fraction, const std::string& text)
{
    return { { "taskId", task }, { "progress", fraction }, { "message", text } };
}

core::Json status(const std::string& task, const std::string& text)
{
    return { { "taskId", task }, { "status", text }, { "progress", 1.0 }, { "message", "" } };
}

// The member order matters: events refers to the page and the clock, so it is built after them and
// destroyed before them, while they can still take what it hands on.
struct PaceFixture {
    testing::RecordingEvents page;
    testing::DrivenClock clock;
    ThrottledEvents events { page, clock, 200ms, ThrottledEvents::Flushing::Manual };
};

TEST(ThrottledEvents, ProgressSoonerThanTheIntervalWaitsAndTheLatestWins)
{
    PaceFixture fixture;
    fixture.events.emit_event("scan-progress", progress("t", 0.1, "a"));
    fixture.clock.advance(50ms);
    fixture.events.emit_event("scan-progress", progress("t", 0.2, "b"));
    fixture.clock.advance(50ms);
    fixture.events.emit_event("scan-progress", progress("t", 0.3, "c"));
    // 50 + 50 + 90 makes 190 ms since "a", still short of 200. The next 10 ms reach the interval
    // exactly, which is enough, and "b" has been replaced by "c" by then.
    fixture.clock.advance(90ms);
    fixture.events.flush_due();
    EXPECT_EQ(fixture.page.progress_texts(), std::vector<std::string> { "a" });
    fixture.clock.advance(10ms);
    fixture.events.flush_due();
    EXPECT_EQ(fixture.page.progress_texts(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(fixture.page.progress_fractions(), (std::vector<double> { 0.1, 0.3 }));
}

TEST(ThrottledEvents, StatusSupersedesTheHeldProgressAndTreeEventsPassIt)
{
    PaceFixture fixture;
    fixture.events.emit_event("scan-progress", progress("t", 0.1, "a"));
    fixture.events.emit_event("scan-progress", progress("t", 0.5, "b"));
    fixture.events.emit_event("scan-tree-updated", { { "taskId", "t" }, { "indexed", 3 }, { "priority", true } });
    fixture.clock.advance(200ms);
    fixture.events.flush_due();
    // "b" has just gone out at 200 ms, so "c" is held. The status then discards it, and even a
    // flush a second later brings no fifth event.
    fixture.events.emit_event("scan-progress", progress("t", 0.6, "c"));
    fixture.events.emit_event("task-status", status("t", "completed"));
    fixture.clock.advance(1s);
    fixture.events.flush_due();
    const auto events = fixture.page.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].payload.at("message"), "a");
    EXPECT_EQ(events[1].name, "scan-tree-updated");
    EXPECT_EQ(events[2].payload.at("message"), "b");
    EXPECT_EQ(events[3].name, "task-status");
    // The finished task's pace is forgotten: its next progress goes out at once.
    fixture.events.emit_event("scan-progress", progress("t", 0.0, "again"));
    EXPECT_EQ(fixture.page.progress_texts().back(), "again");
}

TEST(ThrottledEvents, TasksArePacedApart)
{
    PaceFixture fixture;
    fixture.events.emit_event("scan-progress", progress("one", 0.1, "one a"));
    fixture.events.emit_event("scan-progress", progress("two", 0.1, "two a"));
    // Only this one is held, since task "one" has already sent at this instant; "two a" was not
    // delayed by it.
    fixture.events.emit_event("scan-progress", progress("one", 0.2, "one b"));
    EXPECT_EQ(fixture.page.progress_texts(), (std::vector<std::string> { "one a", "two a" }));
}

TEST(ThrottledEvents, EndingHandsOnWhatIsHeld)
{
    testing::RecordingEvents page;
    testing::DrivenClock clock;
    {
        // The inner scope ends the throttler while the page is still there to record. The clock
        // never moves, so "b" can only arrive through the destructor.
        ThrottledEvents events(page, clock, 200ms, ThrottledEvents::Flushing::Manual);
        events.emit_event("scan-progress", progress("t", 0.1, "a"));
        events.emit_event("scan-progress", progress("t", 0.2, "b"));
    }
    EXPECT_EQ(page.progress_texts(), (std::vector<std::string> { "a", "b" }));
}

TEST(ThrottledEvents, AChattyTaskReachesThePageAtMostFiveTimesASecond)
{
    PaceFixture fixture;
    // Report i is made at i times 10 ms and flushed 10 ms later. Report 19 is therefore sent at
    // 200 ms and report 999 at 10 s, which makes 1 + 10000 / 200 = 51.
    for (int i = 0; i < 1000; ++i) {
        fixture.events.emit_event("scan-progress", progress("t", i / 1000.0, std::to_string(i)));
        fixture.clock.advance(10ms);
        fixture.events.flush_due();
    }
    // Ten seconds of reports, one every 10 ms: one at 0 s, then one each 200 ms up to 10 s, the last report among
    // them.
    EXPECT_EQ(fixture.page.progress_texts().size(), 51u);
    EXPECT_EQ(fixture.page.progress_texts().back(), "999");
}

TEST(ThrottledEvents, BackgroundFlusherHandsOnHeldProgress)
{
    testing::RecordingEvents page;
    SteadyScanClock clock;
    ThrottledEvents events(page, clock, 20ms);
    events.emit_event("scan-progress", progress("t", 0.1, "a"));
    events.emit_event("scan-progress", progress("t", 0.2, "b"));
    // Polls for up to about a second and stops as soon as both texts are there, so a slow machine
    // gets time without slowing the usual run.
    for (int i = 0; i < 200 && page.progress_texts().size() < 2; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(page.progress_texts(), (std::vector<std::string> { "a", "b" }));
}

} // namespace
} // namespace quillmar::scan
