// Waiting for a tracked tool that must neither outlive its time limit nor a cancel request of its task.
#pragma once

#include <chrono>
#include <optional>

#include "platform/child_process.h"
#include "tools/cancel_check.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

/// How a watched wait ended.
struct WatchedWait {
    enum class End { Exited, TimedOut, Cancelled };
    End end { End::Exited };
    platform::ChildExit exit; ///< for Exited
};

/// Waits for the child, looking at the cancel check every poll interval. A cancel request or a passed limit ends
/// the child's group and reaps it. In every case the child is reaped and its id taken out of the registry when
/// this returns.
[[nodiscard]] WatchedWait wait_watched(platform::ChildProcess& child, std::optional<ToolTimeLimit> limit,
    const CancelCheck& cancel, std::chrono::milliseconds poll_interval);

} // namespace quillmar::tools
