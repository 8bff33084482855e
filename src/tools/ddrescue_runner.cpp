// ddrescue writes only where this runner allows: a regular file inside the task's working folder. It is not given
// "-f", which would let it overwrite a device, so even a path that turned into one refuses to be written.
#include "tools/ddrescue_runner.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "platform/device_paths.h"
#include "platform/raw_device.h"
#include "tools/child_registry.h"
#include "tools/tool_arguments.h"
#include "tools/tool_runner.h"
#include "tools/watched_wait.h"
#include "tools/work_folders.h"

namespace quillmar::tools {

namespace {

bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto [folder_end, path_end] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end() && path_end != path.end();
}

// The output path with the links of its folders resolved, when it names a regular file (or nothing yet) inside
// the task folder.
AppResult<std::filesystem::path> checked_output_path(
    const std::filesystem::path& path, const std::filesystem::path& task_folder, std::string_view what)
{
    std::error_code error;
    const std::filesystem::path folder
        = std::filesystem::weakly_canonical(std::filesystem::absolute(task_folder), error);
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    const std::filesystem::path resolved
        = std::filesystem::weakly_canonical(absolute.parent_path(), error) / absolute.filename();
    const std::string name = absolute.filename().string();
    if (error || name.empty() || name == "." || name == ".." || !lies_below(resolved, folder))
        return core::failure(AppError::other(fmt::format(
            "ddrescue {} {} must be a file inside the task folder {}", what, path.string(), task_folder.string())));
    const auto status = std::filesystem::symlink_status(resolved, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return core::failure(
            AppError::other(fmt::format("ddrescue {} {} exists and is not a regular file", what, path.string())));
    return resolved;
}

// A drive root ("E:", "E:\") stands for the drive's volume; any other text is a device text or a native path.
std::string source_device_text(std::string_view source)
{
    const auto letter = core::drive_letter_of(source);
    const std::string_view rest = core::without_drive_prefix(source);
    if (letter && (rest.empty() || (rest.size() == 1 && core::is_path_separator(rest.front()))))
        return platform::volume_device_path_of(*letter);
    return std::string(source);
}

std::uint64_t existing_file_bytes(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

AppResult<void> check_free_space(
    const std::filesystem::path& image, std::uint64_t source_bytes, std::string_view source)
{
    std::error_code error;
    const auto space = std::filesystem::space(image.parent_path(), error);
    if (error)
        return core::failure(AppError::io(core::Error {
            core::ErrorCode::Io, fmt::format("free space of {}: {}", image.parent_path().string(), error.message()) }));
    // An image left by an earlier run is filled in, not written again.
    const std::uint64_t needed = source_bytes - std::min(source_bytes, existing_file_bytes(image));
    if (space.available >= needed)
        return {};
    return core::failure(AppError::other(
        fmt::format("not enough free space for the ddrescue image of {}: {} bytes needed, {} bytes free in {}", source,
            needed, space.available, image.parent_path().string())));
}

} // namespace

AppResult<void> run_ddrescue(const DdrescueRunner& runner, std::string_view source, const std::filesystem::path& image,
    const std::filesystem::path& map, const std::filesystem::path& task_folder, devices::ScanProgressSink& progress)
{
    const std::filesystem::path image_path = TRY(checked_output_path(image, task_folder, "image"));
    const std::filesystem::path map_path = TRY(checked_output_path(map, task_folder, "map"));
    const std::string device = source_device_text(source);
    const ToolSource resolved = TRY(resolve_tool_source(device));
    const auto length = platform::device_length(device);
    if (!length)
        return core::failure(
            AppError::invalid_source(fmt::format("cannot read {}: {}", source, length.error().message)));
    TRY_VOID(create_parent_folders(image_path));
    TRY_VOID(create_parent_folders(map_path));
    TRY_VOID(check_free_space(image_path, *length, source));

    progress.emit_scan_progress(0.88, "Starting ddrescue\u2026");
    platform::ChildCommand command;
    command.program = tool_program_path(runner.executable);
    command.arguments = { "-n" };
    // A partition inside a whole-disk image: only its window of the disk, written from the image's start.
    if (resolved.partition_number || resolved.start.sectors != 0) {
        command.arguments.push_back(
            fmt::format("--input-position={}", resolved.start.sectors * SectorOffset::sector_bytes));
        command.arguments.push_back("--output-position=0");
        command.arguments.push_back(fmt::format("--size={}", *length));
    }
    command.arguments.push_back(resolved.native_path);
    command.arguments.push_back(image_path.string());
    command.arguments.push_back(map_path.string());
    command.standard_output = platform::ChildOutput::Discard;
    command.standard_error = platform::ChildOutput::Discard;
    command.working_folder = image_path.parent_path().string();
    auto spawned = spawn_tracked_child(command);
    if (!spawned)
        return core::failure(AppError::io(spawned.error()));

    const WatchedWait wait = wait_watched(*spawned, std::nullopt, runner.cancel, runner.poll_interval);
    if (wait.end != WatchedWait::End::Exited || is_cancel_requested(runner.cancel))
        return core::failure(AppError::cancelled());
    const std::int32_t code = tool_exit_code(wait.exit);
    if (code != 0)
        return core::failure(AppError::other(fmt::format("ddrescue exited with {}", format_exit_code(code))));
    progress.emit_scan_progress(0.94, "ddrescue completed");
    return {};
}

} // namespace quillmar::tools
