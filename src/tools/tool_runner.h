// Running one located tool as a tracked child: its whole output, its output with a zero exit code required, or the
// first bytes of its standard output; every limited run ends the tool's whole group when the limit passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/app_error.h"
#include "platform/child_process.h"
#include "platform/output_file.h"

namespace quillmar::tools {

using foundation::AppError;
using foundation::AppResult;

/// A located executable and the name every message about its run uses ("fls", "icat").
struct ExternalTool {
    std::filesystem::path path;
    std::string name;
};

/// Everything a finished run wrote, and how it ended.
struct ToolOutput {
    std::string standard_output;
    std::string standard_error;
    /// The exit code; for a tool ended by a signal, which has none, 128 + the signal number (the shell's
    /// convention); -1 when the end could not be read.
    std::int32_t exit_code { 0 };
};

using ToolTimeLimit = std::chrono::nanoseconds;

/// The program text a tool is started by: its absolute path, or the path as given when that cannot be made.
[[nodiscard]] std::string tool_program_path(const std::filesystem::path& tool);

/// The exit code of a child's end as ToolOutput::exit_code holds it.
[[nodiscard]] std::int32_t tool_exit_code(const platform::ChildExit& exit);

/// "Some(n)": how error texts show an exit code.
[[nodiscard]] std::string format_exit_code(std::int32_t exit_code);

/// The tool at path (a file, a folder or a link to either must be there), else ToolNotFound "{name} not found at
/// {path}".
[[nodiscard]] AppResult<ExternalTool> external_tool_at(std::string name, const std::filesystem::path& path);

/// Runs the tool with the arguments (each one argument, never through a shell) in the folder that holds it, both
/// output streams captured and read to their ends. Errors (Other unless named): no limit: a start failure is Io,
/// a wait or read failure "failed to run {name}: {error}"; with a limit: "failed to start {name}: {error}",
/// "{name} failed: {error}", and "{name} timed out" once the limit passed and the tool's group was killed (none of
/// its output is returned then).
[[nodiscard]] AppResult<ToolOutput> run_tool(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::optional<ToolTimeLimit> limit);

/// run_tool, and a non-zero exit code fails with "{name} failed (code Some(n)): {standard error, decoded with
/// U+FFFD for bad bytes and trimmed}".
[[nodiscard]] AppResult<ToolOutput> run_tool_checked(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::optional<ToolTimeLimit> limit);

/// run_tool_checked with standard output written to output_sink as it arrives (not kept in memory, so an export
/// of any size fits); a failed write is Io.
[[nodiscard]] AppResult<ToolOutput> run_tool_checked_into(const ExternalTool& tool,
    const std::vector<std::string>& arguments, std::optional<ToolTimeLimit> limit, platform::ByteSink& output_sink);

/// The first byte_limit bytes of the tool's standard output (fewer when it ends sooner or the limit passes
/// first), read in 8192-byte pieces; standard error goes to the null device, so a chatty tool cannot stall on it.
/// The tool's group is always ended and the child reaped before this returns. Errors: "failed to start {name}:
/// {error}", "{name} produced no preview data" when nothing was read (a byte limit of 0 included).
[[nodiscard]] AppResult<std::string> run_tool_capped(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::uint64_t byte_limit, ToolTimeLimit limit);

/// The flag a run sets once its tool ended normally, so that its timeout killer leaves it alone.
class DoneFlag {
public:
    void set();
    [[nodiscard]] bool is_set() const;
    /// Waits up to limit for the flag; true when it is set.
    [[nodiscard]] bool wait_for(ToolTimeLimit limit) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set { false };
};

/// Thread body: once limit has passed, unless done is set by then, ends the child's group and removes its id from
/// the registry. Returns early, doing nothing, when done is set sooner.
void timeout_killer(ToolTimeLimit limit, std::shared_ptr<const DoneFlag> done, platform::ChildGroupKiller killer);

} // namespace quillmar::tools
