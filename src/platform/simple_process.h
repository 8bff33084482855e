// Minimal child processes for service control: run a command and wait for its exit code, or start one in the
// background and end it later. Standard input and output of the child are /dev/null.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// How a command that ran to its end ended.
struct FinishedCommand {
    /// The exit code, or 128 + the signal number when a signal ended it.
    int exit_code { 0 };
    /// The first max_output_bytes bytes of its standard output.
    std::string standard_output;
};

/// Runs argv (argv[0] looked up in PATH) and waits at most limit for it to end, keeping up to max_output_bytes of
/// its standard output (the rest is read and dropped). TimedOut, with the child's process group killed and the
/// child reaped, when it outlives limit; the OS error when it cannot be started.
[[nodiscard]] core::Result<FinishedCommand> run_command(
    const std::vector<std::string>& argv, std::chrono::milliseconds limit, std::size_t max_output_bytes);

/// Starts argv in a process group of its own and returns its process id at once.
[[nodiscard]] core::Result<std::uint32_t> start_background_process(const std::vector<std::string>& argv);

/// True when the child started by start_background_process has ended (it is reaped then); false while it runs.
/// A process id that is not a child of this process counts as ended.
[[nodiscard]] bool background_process_ended(std::uint32_t process_id);

/// Asks the process group of a child started by start_background_process to end (SIGTERM).
[[nodiscard]] core::Result<void> terminate_background_process(std::uint32_t process_id);

} // namespace quillmar::platform
