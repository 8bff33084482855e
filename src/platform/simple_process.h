// Minimal child processes for service control: run a command and wait for its exit code, or start one in the
// background and end it later. Standard input and output of the child are /dev/null.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// Runs argv (argv[0] looked up in PATH) and waits at most limit for it to end. Its exit code (128 + the signal
/// number when a signal ended it); TimedOut, with the child killed and reaped, when it outlives limit; the OS
/// error when it cannot be started.
[[nodiscard]] core::Result<int> run_command_for_exit_code(
    const std::vector<std::string>& argv, std::chrono::milliseconds limit);

/// Starts argv in a process group of its own and returns its process id at once.
[[nodiscard]] core::Result<std::uint32_t> start_background_process(const std::vector<std::string>& argv);

/// True when the child started by start_background_process has ended (it is reaped then); false while it runs.
/// A process id that is not a child of this process counts as ended.
[[nodiscard]] bool background_process_ended(std::uint32_t process_id);

/// Asks the process group of a child started by start_background_process to end (SIGTERM).
[[nodiscard]] core::Result<void> terminate_background_process(std::uint32_t process_id);

} // namespace quillmar::platform
