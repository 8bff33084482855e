// The process-wide registry of the outside tools this program started, so that cancellation, watchdogs and the
// program's exit can end each of them together with everything it started.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "platform/child_process.h"

namespace quillmar::tools {

/// Starts the command (its own process group, standard input from the null device) and records the child in the
/// registry with a handle that can end its group. The start error is returned unchanged; the registry is then
/// unchanged. The caller owns the child: once it was waited for or killed, it calls untrack_child.
[[nodiscard]] core::Result<platform::ChildProcess> spawn_tracked_child(const platform::ChildCommand& command);

/// Removes every entry of this process id; 0 or an id that is not recorded changes nothing.
void untrack_child(std::uint32_t process_id);

/// Waits until the child ends (reading none of its output), reaps it, then removes its id whatever the outcome.
/// The child is taken over; its pipes close with it.
[[nodiscard]] core::Result<platform::ChildExit> wait_and_untrack(platform::ChildProcess child);

/// Ends the child's process group (SIGKILL). A group whose child was already reaped is left alone, so a reused
/// process id is never reached. The registry is not changed.
void kill_process_tree(const platform::ChildGroupKiller& killer);

/// Takes every entry out of the registry (it is left empty) and ends each one's group, in the order started.
void kill_all_children();

/// The recorded process ids in the order their children started.
[[nodiscard]] std::vector<std::uint32_t> tracked_child_ids();

} // namespace quillmar::tools
