// The stall watchdog of a PhotoRec run: on a thread of its own it measures the run's result folders every poll
// interval and, once they hold carved files, ends PhotoRec's process group when neither their number nor their
// total size has grown for the stall threshold.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "platform/child_process.h"
#include "tools/carve_results.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

/// Shared by the driver and its watchdog: the watchdog sets it once it has ended the tool, the driver sets it to
/// ask the watchdog to stop. Setting it wakes a watchdog that waits between polls.
using StallFlag = DoneFlag;

/// What the watchdog thread owns.
struct StallWatchdog {
    CarveResults results; ///< the run's result folders; only those are measured
    std::chrono::milliseconds stall_threshold { 120'000 };
    std::chrono::milliseconds poll_interval { 5'000 };
    std::shared_ptr<StallFlag> flag;
    platform::ChildGroupKiller child; ///< the tool's group
};

struct StallWatchdogHandle {
    std::thread thread; ///< joined by the caller once it no longer needs the watchdog
    std::shared_ptr<StallFlag> flag;
};

/// Starts the watchdog with a clear flag. Throws std::system_error when the thread cannot be started, which ends
/// the scan as a fault.
[[nodiscard]] StallWatchdogHandle spawn_stall_watchdog(CarveResults results, std::chrono::milliseconds stall_threshold,
    std::chrono::milliseconds poll_interval, platform::ChildGroupKiller child);

/// The thread body. Takes a baseline measure, then every poll interval until the flag is set: growth of the file
/// count or total above the baseline makes the new measure the baseline and restarts the timer; with no counted
/// file it stays unarmed; otherwise, once the threshold has passed since the last growth (or since the first poll
/// without growth), it logs the stall, ends the child's group, removes it from the registry and sets the flag.
/// A shrinking folder is no growth.
void stall_watchdog(StallWatchdog watchdog);

} // namespace quillmar::tools
