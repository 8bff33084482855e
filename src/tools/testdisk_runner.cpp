// TestDisk waits in its interactive screen when given only a device; "/cmd DEVICE list" makes it list the
// partitions and end.
#include "tools/testdisk_runner.h"

#include <fmt/format.h>

#include "core/utf16.h"
#include "platform/output_file.h"
#include "tools/child_registry.h"
#include "tools/tool_arguments.h"
#include "tools/watched_wait.h"
#include "tools/work_folders.h"

namespace quillmar::tools {

namespace {

// Prepares a work folder with a command file, starts the tool there as a tracked child and turns
// the way its wait ended into a result. One log_path value feeds both the command file's text and
// the returned path, so the two cannot drift apart. The device is resolved after the folder and
// the file are written, so an unusable device leaves both behind.
std::string command_file_text(const std::filesystem::path& log_path)
{
    std::string text = core::utf8_lossy(log_path.string());
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return "log," + text + "\n";
}

} // namespace

AppResult<std::filesystem::path> run_testdisk(const std::filesystem::path& testdisk, std::string_view device,
    const std::filesystem::path& work_folder, const CancelCheck& cancel, ToolTimeLimit limit,
    std::chrono::milliseconds poll_interval)
{
    TRY_VOID(create_work_folder(work_folder));
    const std::filesystem::path log_path = work_folder / "testdisk.log";
    if (auto written = platform::replace_file_contents(work_folder / "testdisk.cmd", command_file_text(log_path));
        !written)
        return core::failure(AppError::io(written.error()));
    const ToolSource source = TRY(resolve_tool_source(device));

    platform::ChildCommand command;
    // Made absolute because the child gets another working folder, against which a relative
    // program path could be looked up.
    command.program = tool_program_path(testdisk);
    command.arguments = { "/log", "/cmd", source.native_path, "list" };
    command.standard_output = platform::ChildOutput::Discard;
    command.standard_error = platform::ChildOutput::Discard;
    // "/log" carries no path, so this must be the folder log_path was built from.
    command.working_folder = work_folder.string();
    command.environment.emplace_back("TERM", "dumb");
    auto spawned = spawn_tracked_child(command);
    if (!spawned)
        return core::failure(AppError::io(spawned.error()));

    const WatchedWait wait = wait_watched(*spawned, limit, cancel, poll_interval);
    // The child is already reaped and untracked whichever end is reported, so no case has to clean
    // up.
    switch (wait.end) {
    case WatchedWait::End::Exited:
        return log_path;
    case WatchedWait::End::TimedOut:
        return core::failure(AppError::other("testdisk timed out"));
    case WatchedWait::End::Cancelled:
        return core::failure(AppError::cancelled());
    }
    return log_path;
}

} // namespace quillmar::tools
