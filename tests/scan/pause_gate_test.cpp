/*
 * Checks that pause_gate lets a running task through, holds a paused one until it is resumed, and
 * returns a Cancelled error once cancel is requested. The harness's driven clock supplies both the
 * scheduled flag changes and the elapsed time, so each test can bound how late the gate reacts.
 */
#include "scan/pause_gate.h"

#include <gtest/gtest.h>

#include "scan_harness.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using testing::ScanHarness;

TEST(PauseGate, RunningTaskPassesAtOnce)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    EXPECT_TRUE(pause_gate(harness.context, id));
    EXPECT_EQ(harness.driven_clock.elapsed(), 0ns);
}

TEST(PauseGate, ResumeLetsTheStepGoOnWithinTwoHundredMilliseconds)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.control.set_paused(id, true);
    // Scheduled before the gate is entered, because the call below does not return while the task
    // stays paused. Resuming at 650 ms with 200 ms of allowed lag gives the range 650 to 850 ms.
    harness.driven_clock.at(650ms, [&] { harness.control.set_paused(id, false); });
    EXPECT_TRUE(pause_gate(harness.context, id));
    EXPECT_GE(harness.driven_clock.elapsed(), 650ms);
    EXPECT_LE(harness.driven_clock.elapsed(), 850ms);
}

TEST(PauseGate, CancelWhilePausedEndsTheStepWithinTwoHundredMilliseconds)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.control.set_paused(id, true);
    harness.driven_clock.at(1s, [&] { harness.control.request_cancel(id); });
    const auto passed = pause_gate(harness.context, id);
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().kind(), foundation::AppError::Kind::Cancelled);
    EXPECT_GE(harness.driven_clock.elapsed(), 1s);
    EXPECT_LE(harness.driven_clock.elapsed(), 1200ms);
}

TEST(PauseGate, CancelledTaskStopsAtOnce)
{
    ScanHarness harness;
    const std::string id = harness.create_task();
    harness.control.request_cancel(id);
    EXPECT_FALSE(pause_gate(harness.context, id));
    EXPECT_EQ(harness.driven_clock.elapsed(), 0ns);
}

} // namespace
} // namespace quillmar::scan
