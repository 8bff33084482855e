// A PhotoRec run. PhotoRec is interactive unless given /cmd; with standard input from the null device and a dumb
// terminal it runs unattended and ends by itself.
#include "tools/photorec_run.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "tools/child_registry.h"
#include "tools/tool_arguments.h"
#include "tools/work_folders.h"

namespace quillmar::tools {

namespace {

// Enough of PhotoRec's error output for the failure text; the rest is read and dropped.
constexpr std::size_t kept_error_bytes = 64 * 1024;

// The image or device PhotoRec reads and the partition it carves there.
struct PhotorecTarget {
    std::string native_path;
    // When still absent after the target is resolved, photorec_partition_argument puts 1 in its
    // place.
    std::optional<std::uint32_t> partition;
};

// A partition number found in the target itself wins over the caller's, since it counts on the
// disk whose path is handed to PhotoRec. The caller's number is used only when the source starts
// at sector 0 and names no partition.
AppResult<PhotorecTarget> photorec_target(std::string_view target, std::optional<std::uint32_t> partition)
{
    const ToolSource source = TRY(resolve_tool_source(target));
    // A partition inside a whole-disk image: PhotoRec reads the disk and picks the partition by its number.
    if (source.partition_number)
        return PhotorecTarget { source.native_path, source.partition_number };
    // Only a path and a partition number reach PhotoRec, never a start offset. Without this
    // refusal a source that begins further in would be carved from the start of the whole disk.
    if (source.start.sectors != 0)
        return core::failure(AppError::invalid_source(
            fmt::format("{} is a part of {} that PhotoRec cannot pick by number", target, source.native_path)));
    return PhotorecTarget { source.native_path, partition };
}

} // namespace

std::string photorec_partition_argument(std::optional<std::uint32_t> partition, CarveSpace space)
{
    switch (space) {
    case CarveSpace::Whole:
        return fmt::format("{},options,search", partition.value_or(1));
    case CarveSpace::Free:
        return fmt::format("{},options,freespace,search", partition.value_or(1));
    }
    return {};
}

AppResult<std::filesystem::path> photorec_output_base(const std::filesystem::path& output_base)
{
    // A failure of absolute() is kept here and tested together with the name checks below, so
    // nothing may use base before that test.
    std::error_code error;
    std::filesystem::path base = std::filesystem::absolute(output_base, error).lexically_normal();
    // A trailing separator leaves an empty last component: "/work/out/" becomes "/work/out", so
    // that the name is "out" and the parent is "/work".
    if (!base.has_filename())
        base = base.parent_path();
    const std::string name = base.filename().string();
    // The root is its own parent, so it has no folder above it that could serve as the working
    // folder.
    if (error || name.empty() || name == "." || name == ".." || base.parent_path() == base)
        return core::failure(AppError::other(
            fmt::format("PhotoRec output folder {} does not lie in a working folder", output_base.string())));
    return base;
}

AppResult<platform::ChildCommand> photorec_command(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, std::optional<std::uint32_t> partition, CarveSpace space)
{
    // The path must be absolute because the child starts in the base's parent folder, where a
    // relative "/d" value would be looked up again. A base that has already been through
    // photorec_output_base comes out unchanged, so run_photorec_image may pass its own.
    const std::filesystem::path base = TRY(photorec_output_base(output_base));
    const PhotorecTarget resolved = TRY(photorec_target(target, partition));
    platform::ChildCommand command;
    command.program = tool_program_path(photorec);
    command.arguments = { "/log", "/d", base.string(), "/cmd", resolved.native_path,
        photorec_partition_argument(resolved.partition, space) };
    command.standard_output = platform::ChildOutput::Discard;
    // Captured because PhotorecProcess::start hands this pipe to its drain, the source of the text
    // in a failure message.
    command.standard_error = platform::ChildOutput::Capture;
    // PhotoRec writes photorec.log into its current folder: the working folder, not the program's (a system folder).
    command.working_folder = base.parent_path().string();
    command.environment.emplace_back("TERM", "dumb");
    std::error_code error;
    const std::filesystem::path terminfo
        = std::filesystem::path(command.program).parent_path() / "usr" / "share" / "terminfo";
    // The link itself is looked at, not what it points to, and the error_code form keeps a failed
    // look from throwing: TERMINFO is then left unset. For a program /opt/t/photorec the folder
    // tested is /opt/t/usr/share/terminfo.
    if (std::filesystem::exists(std::filesystem::symlink_status(terminfo, error)))
        command.environment.emplace_back("TERMINFO", terminfo.string());
    return command;
}

// The process id is read from m_child, not from the parameter, which has been moved from by then.
// This relies on m_child being declared before m_process_id. An id of 0 stands for no process.
PhotorecProcess::PhotorecProcess(platform::ChildProcess child, std::unique_ptr<PipeDrain> drain)
    : m_child(std::move(child))
    , m_drain(std::move(drain))
    , m_process_id(m_child.pid() > 0 ? static_cast<std::uint32_t>(m_child.pid()) : 0)
{
}

// The source is left with id 0 and no drain, so its destructor cannot take the moved child out of
// the registry or stop its reader.
PhotorecProcess::PhotorecProcess(PhotorecProcess&& other) noexcept
    : m_child(std::move(other.m_child))
    , m_drain(std::move(other.m_drain))
    , m_process_id(std::exchange(other.m_process_id, 0))
{
}

PhotorecProcess::~PhotorecProcess()
{
    end();
}

AppResult<PhotorecProcess> PhotorecProcess::start(const platform::ChildCommand& command)
{
    auto spawned = spawn_tracked_child(command);
    if (!spawned)
        return core::failure(AppError::io(spawned.error()));
    // The drain borrows the descriptor from the child, so both move into the same PhotorecProcess
    // and the child must outlive the drain.
    auto drain = std::make_unique<PipeDrain>(spawned->stderr_descriptor(), kept_error_bytes);
    return PhotorecProcess(std::move(*spawned), std::move(drain));
}

std::optional<platform::ChildExit> PhotorecProcess::poll(std::chrono::milliseconds wait)
{
    auto exit = m_child.wait_until(platform::ChildClock::now() + wait);
    if (!exit)
        return std::nullopt;
    return *exit;
}

// The kill comes first: once the group is gone nothing in it holds the pipe's write end, and the
// drain needs no grace. After a cancel or a passed limit this runs twice, from the driver and
// again from the destructor, so each step has to bear a repeat.
void PhotorecProcess::end()
{
    m_child.kill_and_reap();
    untrack_child(m_process_id);
    if (m_drain)
        (void)m_drain->finish(ToolTimeLimit::zero());
}

// Meant for after the exit, since finish() stops the drain for good; it may wait up to its default
// grace of one second. A single invalid byte empties the whole text, so no broken UTF-8 gets into
// an error message.
std::string PhotorecProcess::error_output()
{
    const std::string bytes = m_drain ? m_drain->finish() : std::string();
    if (!core::is_valid_utf8(bytes))
        return {};
    return std::string(core::trim_white_space(bytes));
}

AppResult<void> PhotorecProcess::outcome(const platform::ChildExit& exit)
{
    // Done before error_output(), which can wait, so the ended process does not stay registered
    // meanwhile.
    untrack_child(m_process_id);
    const std::int32_t code = tool_exit_code(exit);
    if (code == 0)
        return {};
    return core::failure(photorec_exit_error(code, error_output()));
}

AppError photorec_exit_error(std::int32_t exit_code, std::string_view error_output)
{
    return AppError::other(fmt::format("PhotoRec exited with {}: {}", format_exit_code(exit_code), error_output));
}

AppResult<void> run_photorec_image(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, std::optional<std::uint32_t> partition, CarveSpace space,
    std::optional<ToolTimeLimit> limit, const ElapsedHook& hook, const CancelCheck& cancel,
    const PhotorecTiming& timing)
{
    const std::filesystem::path base = TRY(photorec_output_base(output_base));
    // The working folder has to exist before the start, because the child is started in it.
    TRY_VOID(create_parent_folders(base));
    const platform::ChildCommand command = TRY(photorec_command(photorec, target, base, partition, space));
    PhotorecProcess process = TRY(PhotorecProcess::start(command));

    using Clock = std::chrono::steady_clock;
    // Taken after the start, so the time spent resolving the target and spawning does not count
    // towards the limit.
    const auto started = Clock::now();
    std::chrono::nanoseconds last_hook { 0 };
    for (;;) {
        // The wait inside poll() is the loop's only pause. An exit is looked at first, so a run
        // that has finished reports its own outcome even if a cancel request or the limit came in
        // the same round; cancel in turn goes before the limit.
        if (const auto exit = process.poll(timing.wait_poll))
            return process.outcome(*exit);
        const std::chrono::nanoseconds elapsed = Clock::now() - started;
        if (is_cancel_requested(cancel)) {
            process.end();
            return core::failure(AppError::cancelled());
        }
        if (limit && elapsed > *limit) {
            process.end();
            return core::failure(AppError::other("PhotoRec timed out"));
        }
        // Measured from the last call, not from a fixed grid: with a 1,000 ms interval, a call at
        // 1,100 ms puts the next at 2,100 ms or later, and a late round is not made up for. The
        // hook runs on this thread, so a slow one delays the next look at the child and at cancel.
        if (hook && elapsed - last_hook >= timing.progress_interval) {
            hook(elapsed);
            last_hook = elapsed;
        }
    }
}

AppResult<void> run_photorec_target(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, std::optional<std::uint32_t> partition, CarveSpace space,
    std::optional<ToolTimeLimit> limit, DeepSearchProgress* progress, const CancelCheck& cancel,
    const PhotorecTiming& timing)
{
    // Stays empty without progress, which the driver tests before each call. The lambda holds the
    // bare pointer, so progress must live until this call returns.
    ElapsedHook hook;
    if (progress)
        hook = [progress](std::chrono::nanoseconds elapsed) { report_deep_search_progress(*progress, elapsed); };
    return run_photorec_image(photorec, target, output_base, partition, space, limit, hook, cancel, timing);
}

} // namespace quillmar::tools
