// Argument steps and the streamed run shared by the fls runners.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "platform/child_process.h"
#include "tools/cancel_check.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

/// The inode to put on the command line: present, not empty and not "0".
[[nodiscard]] std::optional<std::string> fls_inode_operand(const std::optional<std::string>& inode);

/// Appends the device operand (with "-o" for a partition inside a whole-disk image).
[[nodiscard]] foundation::AppResult<void> append_fls_source(
    std::vector<std::string>& arguments, std::string_view device);

/// Appends the inode by the inode rule; an inode that is no address fails without anything appended.
[[nodiscard]] foundation::AppResult<void> append_fls_inode(
    std::vector<std::string>& arguments, const std::optional<std::string>& inode);

/// One streamed fls run.
struct FlsStreamRun {
    std::filesystem::path fls_path; ///< must exist; the run starts in the folder that holds it
    std::vector<std::string> arguments;
    ToolTimeLimit limit { std::chrono::seconds(60) };
    CancelCheck cancel; ///< asked about every 250 ms while fls runs
};

enum class FlsStreamStop { OutputEnded, Deadline, Cancelled };

/// How a streamed run ended.
struct FlsStreamEnd {
    FlsStreamStop stop { FlsStreamStop::OutputEnded };
    /// How fls ended when its output ended and it exited within a few seconds after; none otherwise.
    std::optional<platform::ChildExit> exit;
    /// The first 64 KiB of standard error.
    std::string standard_error;
};

/// Runs fls and hands each line of its standard output, without its line end and with every sequence that is not
/// UTF-8 replaced by U+FFFD (as the runners that read all output at once decode it), to on_line while fls runs,
/// until the output ends, the deadline (now + limit) passes or the cancel check answers true; lines still queued
/// then are dropped. fls's group is always ended and reaped, and its id untracked, before this returns. Errors:
/// Other "fls start: {}" when fls cannot be started, "fls read: {}" when its output cannot be read.
[[nodiscard]] foundation::AppResult<FlsStreamEnd> stream_fls_lines(
    const FlsStreamRun& run, const std::function<void(std::string_view line)>& on_line);

} // namespace quillmar::tools
