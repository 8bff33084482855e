// icat runs: the export route's service first, then locally through the tool runner.
#include "tools/icat_runners.h"

#include <system_error>

#include <fmt/format.h>

#include "devices/disk_extent.h"
#include "i18n/localizer.h"
#include "platform/device_paths.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "tools/child_registry.h"

namespace quillmar::tools {

namespace {

// Copies one file's content, found by its inode, to a destination path, either whole or cut at a
// byte limit. The public functions fill an IcatRequest and pass it to icat_export or icat_preview,
// which open alike: check the inode, create the folder, ask the service, and stop if it did the
// work. A local export streams into an output file, while a local preview holds its capped bytes
// in memory before writing them. The functions that take a drive letter try the volume first and
// can go on to the physical disk when that yields no data.
enum class Recover { No, Yes };

// One run's parameters, kept in one place so that the service request and the local argument list
// are built from the same values. The device stays as the caller gave it; only icat_arguments
// resolves it.
struct IcatRequest {
    std::string fs_type;
    std::string device;
    SectorOffset offset;
    std::string inode;
    // Yes adds "-r" to a local run and is sent to the service as true; the exFAT functions set it,
    // the NTFS ones do not.
    Recover recover { Recover::No };
};

AppResult<void> create_parent(const std::filesystem::path& dest)
{
    // A bare file name has no parent, so there is no folder to create and that counts as success.
    if (!dest.has_parent_path())
        return {};
    if (auto created = platform::create_folders(dest.parent_path()); !created)
        return core::failure(AppError::io(created.error()));
    return {};
}

AppResult<void> write_destination(const std::filesystem::path& dest, std::string_view bytes)
{
    // The lambda lets create, write and commit leave early with a platform error, which is then
    // turned into an Io error in one place. Nothing takes the destination's name before commit.
    auto written = [&]() -> core::Result<void> {
        auto file = TRY(platform::OutputFile::create_beside(dest.string()));
        TRY_VOID(file.write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        return file.commit();
    }();
    if (!written)
        return core::failure(AppError::io(written.error()));
    return {};
}

// Builds the list in the order options, source, inode: an exFAT request with Recover::Yes starts
// "-f", "exfat", "-r" and ends with the inode. The inode is checked here too because
// icat_preview_ntfs_disk comes here without passing through icat_preview for its disk request.
AppResult<std::vector<std::string>> icat_arguments(const IcatRequest& request, OffsetOption offset_option)
{
    if (!is_inode_argument(request.inode))
        return core::failure(bad_inode_error("icat", request.inode));
    const ToolSource source = TRY(resolve_tool_source(request.device));
    std::vector<std::string> arguments { "-f", request.fs_type };
    if (request.recover == Recover::Yes)
        arguments.emplace_back("-r");
    append_source_arguments(arguments, source, request.offset, offset_option);
    arguments.push_back(request.inode);
    return arguments;
}

// The service runs icat with its own drive table. Any failure of that route is silent (no log target) and the local
// run follows, but for a destination without room: that is an Io error of kind NoSpace, as the local run's own
// write would give.
AppResult<bool> exported_by_service(const IcatRequest& request, const std::filesystem::path& dest,
    std::uint64_t byte_limit, const ipc::ExportRoute& route)
{
    // A byte_limit of 0 comes from the whole-file export; a preview sends its own cap.
    const auto answer
        = route.ask_service(ipc::IcatToFileRequest { request.fs_type, request.device, request.inode, request.offset,
                                dest.string(), request.recover == Recover::Yes, byte_limit },
            {});
    if (!answer)
        return core::failure(AppError::io(answer.error()));
    // True means the destination is done; false sends the caller on to its local run.
    return *answer == ipc::ServiceAnswer::Exported;
}

bool found_no_room(const AppError& error)
{
    // io_error() is tested before it is read because an AppError need not carry an Io part.
    return error.io_error() && error.io_error()->kind == core::ErrorCode::NoSpace;
}

AppResult<void> icat_export(const std::filesystem::path& icat_path, const IcatRequest& request,
    const std::filesystem::path& dest, const ipc::ExportRoute& route)
{
    // Checked before any side effect, so a bad inode creates no folder and never reaches the
    // service.
    if (!is_inode_argument(request.inode))
        return core::failure(bad_inode_error("icat", request.inode));
    TRY_VOID(create_parent(dest));
    const bool served = TRY(exported_by_service(request, dest, 0, route));
    if (served)
        return {};
    const ExternalTool tool = TRY(external_tool_at("icat", icat_path));
    const auto arguments = TRY(icat_arguments(request, OffsetOption::WhenNotZero));
    // The output goes straight into a file beside the destination, which replaces it only after a clean exit.
    auto file = platform::OutputFile::create_beside(dest.string());
    if (!file)
        return core::failure(AppError::io(file.error()));
    // A failed run returns here, before commit, so an existing destination keeps its old content.
    TRY(run_tool_checked_into(tool, arguments, icat_export_limit, *file));
    if (auto committed = file->commit(); !committed)
        return core::failure(AppError::io(committed.error()));
    return {};
}

AppResult<void> icat_preview(const std::filesystem::path& icat_path, const IcatRequest& request,
    const std::filesystem::path& dest, std::uint64_t byte_limit, const ipc::ExportRoute& route)
{
    if (!is_inode_argument(request.inode))
        return core::failure(bad_inode_error("icat", request.inode));
    TRY_VOID(create_parent(dest));
    const bool served = TRY(exported_by_service(request, dest, byte_limit, route));
    if (served)
        return {};
    const ExternalTool tool = TRY(external_tool_at("icat", icat_path));
    const auto arguments = TRY(icat_arguments(request, OffsetOption::WhenNotZero));
    // The output is complete in memory before the destination is touched, so a failed run leaves
    // it as it was.
    const std::string bytes = TRY(run_tool_capped(tool, arguments, byte_limit, icat_preview_limit));
    return write_destination(dest, bytes);
}

// Tells whether a run left a non-empty regular file. It sees only what is on disk, so callers ask
// it only after a run that succeeded; otherwise a file from an earlier run could pass as the new
// result.
bool holds_data(const std::filesystem::path& dest)
{
    std::error_code error;
    // The error test must come last: on failure file_size returns the largest value, which would
    // pass the "> 0" test.
    return std::filesystem::is_regular_file(dest, error) && std::filesystem::file_size(dest, error) > 0 && !error;
}

} // namespace

AppResult<void> icat_to_file(const std::filesystem::path& icat_path, const std::string& fs_type,
    const std::string& device, SectorOffset offset, const std::string& inode, const std::filesystem::path& dest,
    const ipc::ExportRoute& route)
{
    return icat_export(icat_path, IcatRequest { fs_type, device, offset, inode, Recover::No }, dest, route);
}

AppResult<void> icat_to_file_exfat(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, const ipc::ExportRoute& route)
{
    return icat_export(icat_path, IcatRequest { "exfat", device, SectorOffset {}, inode, Recover::Yes }, dest, route);
}

AppResult<void> icat_preview_ntfs(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, std::uint64_t byte_limit,
    const ipc::ExportRoute& route)
{
    return icat_preview(
        icat_path, IcatRequest { "ntfs", device, SectorOffset {}, inode, Recover::No }, dest, byte_limit, route);
}

AppResult<void> icat_preview_exfat(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, std::uint64_t byte_limit,
    const ipc::ExportRoute& route)
{
    return icat_preview(
        icat_path, IcatRequest { "exfat", device, SectorOffset {}, inode, Recover::Yes }, dest, byte_limit, route);
}

AppResult<void> icat_export_ntfs(const std::filesystem::path& icat_path, char letter, const std::string& inode,
    const std::filesystem::path& dest, const ipc::ExportRoute& route)
{
    std::optional<AppError> last_error;
    // Success alone is not enough here, since icat can exit cleanly with no output; an empty
    // destination also leads to the disk attempt, but leaves last_error unset.
    auto first
        = icat_to_file(icat_path, "ntfs", platform::volume_device_path_of(letter), SectorOffset {}, inode, dest, route);
    if (first && holds_data(dest))
        return {};
    // The disk's run would write the same destination.
    if (!first && found_no_room(first.error()))
        return first;
    if (!first)
        last_error = first.error();

    const auto extent = devices::volume_disk_extent(letter);
    if (extent) {
        // Turns the byte offset into whole sectors: a volume starting 2048 sectors into the disk
        // gives 2048.
        const SectorOffset start { extent->starting_offset_bytes / SectorOffset::sector_bytes };
        auto second = icat_to_file(
            icat_path, "ntfs", platform::physical_drive_path_of(extent->disk_number), start, inode, dest, route);
        if (second && holds_data(dest))
            return {};
        // A later failure replaces the volume's error, but a disk run that succeeds with an empty
        // file leaves it standing. The translated message is thus reached only when no attempt
        // reported an error.
        if (!second)
            last_error = second.error();
    }
    if (last_error)
        return core::failure(*last_error);
    return core::failure(AppError::other(i18n::translate("preview-export-failed")));
}

AppResult<void> icat_preview_ntfs_disk(const std::filesystem::path& icat_path, char letter, const std::string& inode,
    const std::filesystem::path& dest, std::uint64_t byte_limit, const ipc::ExportRoute& route)
{
    // This attempt's error is not kept; from here on the result comes from the extent lookup or
    // the disk run.
    auto volume = icat_preview_ntfs(icat_path, platform::volume_device_path_of(letter), inode, dest, byte_limit, route);
    if (volume && holds_data(dest))
        return {};

    const auto extent = devices::volume_disk_extent(letter);
    if (!extent)
        return core::failure(AppError::other(i18n::translate("preview-read-failed")));
    const ExternalTool tool = TRY(external_tool_at("icat", icat_path));
    const IcatRequest request { "ntfs", platform::physical_drive_path_of(extent->disk_number),
        SectorOffset { extent->starting_offset_bytes / SectorOffset::sector_bytes }, inode, Recover::No };
    // Always passes "-o" even for a start of 0, unlike the other runs, which leave a zero offset
    // out.
    const auto arguments = TRY(icat_arguments(request, OffsetOption::Always));
    const std::string bytes = TRY(run_tool_capped(tool, arguments, byte_limit, icat_preview_limit));
    TRY_VOID(create_parent(dest));
    return write_destination(dest, bytes);
}

} // namespace quillmar::tools
