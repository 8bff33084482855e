// The tool runner: one tracked child per run, its output collected on the calling thread while its end is awaited.
#include "tools/tool_runner.h"

#include <array>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "platform/child_output.h"
#include "platform/output_file.h"
#include "tools/child_registry.h"

namespace quillmar::tools {

namespace {

// Enough for any listing a real volume gives; a tool that writes more is cut there rather than exhausting memory.
constexpr std::size_t max_captured_bytes = std::size_t { 1 } << 30;
// The largest piece run_tool_capped asks for in one read, and the size of its stack buffer.
constexpr std::size_t capped_read_bytes = 8192;

// Both kinds of run build their command here and differ only in standard error: run_tool_with
// captures it, run_tool_capped discards it because it reads standard output alone.
platform::ChildCommand tool_command(
    const ExternalTool& tool, const std::vector<std::string>& arguments, platform::ChildOutput standard_error)
{
    const std::filesystem::path program = tool_program_path(tool.path);
    platform::ChildCommand command;
    command.program = program.string();
    command.arguments = arguments;
    command.standard_output = platform::ChildOutput::Capture;
    command.standard_error = standard_error;
    // A program path without a folder part leaves the working folder unset.
    if (program.has_parent_path())
        command.working_folder = program.parent_path().string();
    return command;
}

// The registry id of a child. A pid of 0 or less becomes 0, since casting -1 would give
// 4294967295.
std::uint32_t id_of(const platform::ChildProcess& child)
{
    return child.pid() > 0 ? static_cast<std::uint32_t>(child.pid()) : 0;
}

platform::ChildClock::time_point deadline_after(ToolTimeLimit limit)
{
    const auto now = platform::ChildClock::now();
    // Compares with the room left before the clock's maximum instead of adding first, because a
    // huge limit would overflow the signed time point. Such a limit becomes the latest time the
    // clock can express.
    if (limit >= platform::ChildClock::time_point::max() - now)
        return platform::ChildClock::time_point::max();
    return now + std::chrono::duration_cast<platform::ChildClock::duration>(limit);
}

} // namespace

std::string tool_program_path(const std::filesystem::path& tool)
{
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing, and the path as given
    // is then used. Whether the tool exists is not checked here.
    const std::filesystem::path program = std::filesystem::absolute(tool, error);
    return (error ? tool : program).string();
}

// An exit code wins over a signal. A tool ended by signal 9 gives 128 + 9 = 137.
std::int32_t tool_exit_code(const platform::ChildExit& exit)
{
    if (exit.exit_code)
        return *exit.exit_code;
    if (exit.signal)
        return 128 + *exit.signal;
    return -1;
}

std::string format_exit_code(std::int32_t exit_code)
{
    return fmt::format("Some({})", exit_code);
}

AppResult<ExternalTool> external_tool_at(std::string name, const std::filesystem::path& path)
{
    // A file, a folder, or a link to either; a dangling link names nothing.
    std::error_code error;
    // exists() also returns false when the path cannot be examined, so that case is reported as
    // not found too.
    if (!std::filesystem::exists(path, error))
        return core::failure(AppError::tool_not_found(fmt::format("{} not found at {}", name, path.string())));
    return ExternalTool { path, std::move(name) };
}

namespace {

// The common body of the three whole-output runs. The limit sets the deadline and also selects the
// wording of errors; a null output_sink means standard output is kept in memory.
AppResult<ToolOutput> run_tool_with(const ExternalTool& tool, const std::vector<std::string>& arguments,
    std::optional<ToolTimeLimit> limit, platform::ByteSink* output_sink)
{
    auto spawned = spawn_tracked_child(tool_command(tool, arguments, platform::ChildOutput::Capture));
    if (!spawned) {
        if (!limit)
            return core::failure(AppError::io(spawned.error()));
        return core::failure(
            AppError::other(fmt::format("failed to start {}: {}", tool.name, spawned.error().message)));
    }
    platform::ChildProcess child = std::move(*spawned);
    // Taken while the child is still unreaped, so the later removal from the registry does not
    // depend on what the child object reports after its end.
    const std::uint32_t process_id = id_of(child);
    std::optional<platform::ChildClock::time_point> deadline;
    if (limit)
        deadline = deadline_after(*limit);
    // A time-out kills the group and reaps the child inside collect_child_output, so the id is free only after.
    auto run = platform::collect_child_output(child, deadline, max_captured_bytes, output_sink);
    // Stands before the error checks so that the failing paths drop the id as well.
    untrack_child(process_id);
    if (!run) {
        // Tested before the sink, so a timed-out run that writes to a sink is reported as a
        // time-out and not as Io.
        if (run.error().code == core::ErrorCode::TimedOut && limit)
            return core::failure(AppError::other(fmt::format("{} timed out", tool.name)));
        if (output_sink != nullptr) // a failed write of the output, or of the wait for it
            return core::failure(AppError::io(run.error()));
        if (!limit)
            return core::failure(AppError::other(fmt::format("failed to run {}: {}", tool.name, run.error().message)));
        return core::failure(AppError::other(fmt::format("{} failed: {}", tool.name, run.error().message)));
    }
    // Output cut at the cap would pass for a complete listing: refuse it instead.
    if (run->standard_output.size() >= max_captured_bytes)
        return core::failure(
            AppError::other(fmt::format("{} failed: output larger than {} bytes", tool.name, max_captured_bytes)));
    return ToolOutput { std::move(run->standard_output), std::move(run->standard_error), tool_exit_code(run->exit) };
}

// Passes a failed run through unchanged and turns a non-zero exit code into an error. The standard
// output of such a run is dropped; only its standard error reaches the message.
AppResult<ToolOutput> checked(const ExternalTool& tool, AppResult<ToolOutput> output)
{
    if (!output || output->exit_code == 0)
        return output;
    const std::string error_text = core::utf8_lossy(output->standard_error);
    return core::failure(AppError::other(fmt::format("{} failed (code {}): {}", tool.name,
        format_exit_code(output->exit_code), core::trim_white_space(error_text))));
}

} // namespace

AppResult<ToolOutput> run_tool(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::optional<ToolTimeLimit> limit)
{
    return run_tool_with(tool, arguments, limit, nullptr);
}

AppResult<ToolOutput> run_tool_checked(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::optional<ToolTimeLimit> limit)
{
    return checked(tool, run_tool_with(tool, arguments, limit, nullptr));
}

AppResult<ToolOutput> run_tool_checked_into(const ExternalTool& tool, const std::vector<std::string>& arguments,
    std::optional<ToolTimeLimit> limit, platform::ByteSink& output_sink)
{
    // The exit code is known only after the output has gone to the sink, so a failure here does
    // not take back bytes already written.
    return checked(tool, run_tool_with(tool, arguments, limit, &output_sink));
}

AppResult<std::string> run_tool_capped(
    const ExternalTool& tool, const std::vector<std::string>& arguments, std::uint64_t byte_limit, ToolTimeLimit limit)
{
    auto spawned = spawn_tracked_child(tool_command(tool, arguments, platform::ChildOutput::Discard));
    if (!spawned)
        return core::failure(
            AppError::other(fmt::format("failed to start {}: {}", tool.name, spawned.error().message)));
    platform::ChildProcess child = std::move(*spawned);
    const std::uint32_t process_id = id_of(child);
    // Without a pipe there is nothing to read, but the child is already running and tracked, so it
    // is ended and untracked before the error returns.
    if (child.stdout_descriptor() < 0) {
        child.kill_and_reap();
        untrack_child(process_id);
        return core::failure(AppError::other(fmt::format("{}: no stdout", tool.name)));
    }

    // One fixed point in time for all reads together; a tool that trickles bytes cannot renew its
    // limit with each piece.
    const auto deadline = deadline_after(limit);
    std::string data;
    std::array<char, capped_read_bytes> buffer;
    while (data.size() < byte_limit) {
        // Never asks for more than is still missing. With a byte_limit of 10000 and a full first
        // read, the requests are 8192 and then 1808 bytes, so data cannot exceed the limit.
        const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), byte_limit - data.size());
        auto got = platform::read_pipe(
            child.stdout_descriptor(), std::span<char>(buffer.data(), static_cast<std::size_t>(wanted)), deadline);
        // The end of the output, a read error and the time limit all end the reading; what was read is the data.
        if (!got || *got == 0)
            break;
        data.append(buffer.data(), *got);
    }
    // The tool is ended also when it delivered the wanted bytes early or is still writing.
    kill_process_tree(child.killer());
    // Reaping comes after the group kill, because a reaped child's id may be given to another
    // process. The registry entry goes last.
    child.kill_and_reap();
    untrack_child(process_id);
    // A time limit that passes before the first byte ends here too, not in a time-out error.
    if (data.empty())
        return core::failure(AppError::other(fmt::format("{} produced no preview data", tool.name)));
    return data;
}

// The flag changes under the mutex so that a waiter between its check and its sleep cannot miss
// it. Notifying after the lock is released lets woken threads take the mutex at once.
void DoneFlag::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

bool DoneFlag::is_set() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool DoneFlag::wait_for(ToolTimeLimit limit) const
{
    std::unique_lock lock(m_mutex);
    // The predicate covers a flag set before the call and spurious wake-ups; at the limit its
    // current value is returned.
    return m_changed.wait_for(lock, limit, [&] { return m_set; });
}

void timeout_killer(ToolTimeLimit limit, std::shared_ptr<const DoneFlag> done, platform::ChildGroupKiller killer)
{
    if (done && done->wait_for(limit))
        return;
    kill_process_tree(killer);
    // The guard keeps a pid of 0 or less from being cast to an unrelated unsigned id.
    if (killer.pid() > 0)
        untrack_child(static_cast<std::uint32_t>(killer.pid()));
}

} // namespace quillmar::tools
