// The export routes by inode reference.
#include "tasks/deleted_export.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/fs_kind.h"
#include "devices/scan_source.h"
#include "foundation/log.h"
#include "i18n/localizer.h"
#include "index/path_forms.h"
#include "ipc/volume_opener.h"
#include "platform/app_folders.h"
#include "platform/drive_table.h"
#include "scan/friendly_text.h"
#include "scan/removable_fat_route.h"
#include "tasks/inode_reference.h"
#include "tasks/source_volume_guard.h"
#include "tasks/task_log.h"
#include "tools/tool_arguments.h"

namespace quillmar::tasks {

namespace {

using foundation::AppResult;

constexpr std::string_view overwritten_text = "Failed to export this deleted file (content may have been overwritten)";

ExportOutcome translated_error(std::string_view key, bool needs_elevation = false)
{
    return ExportOutcome::failed(i18n::translate(key), needs_elevation);
}

ExportOutcome translated_error(std::string_view key, std::string_view argument, std::string_view value)
{
    const i18n::FluentArg arguments[] = { { std::string(argument), std::string(value) } };
    return ExportOutcome::failed(i18n::translate_with_args(key, arguments));
}

bool is_access_denied(const core::Error& error)
{
    return error.code == core::ErrorCode::AccessDenied;
}

// A write into the job's export folder that found no room: the destination is full, and every other route would
// meet the same, so that is the reason the user is told.
bool found_no_room(const core::Error& error)
{
    return error.code == core::ErrorCode::NoSpace;
}

std::optional<core::Error> no_room_error(const foundation::AppError& error)
{
    const auto& io = error.io_error();
    if (!io || io->kind != core::ErrorCode::NoSpace)
        return std::nullopt;
    return core::Error { core::ErrorCode::NoSpace, foundation::fmt_io_error(*io) };
}

// The routes of one file: where their temporary files go, what they read, and where the result is moved.
class RouteRun {
public:
    RouteRun(const InodeExporters& exporters, const platform::FolderHandle& workspace, OutputSlot& output, char letter,
        std::optional<std::filesystem::path> mirror, std::string_view inode)
        : m_exporters(exporters)
        , m_workspace(workspace)
        , m_output(output)
        , m_letter(letter)
        , m_mirror(std::move(mirror))
        , m_inode(inode)
    {
    }

    // Route A: the FAT32 exporter alone, whatever it answers.
    ExportOutcome fat32(const fat::Fat32KeyFields& key)
    {
        const std::string temp = fmt::format("fat_{}_{}", key.cluster, key.size);
        const std::optional<std::string> mirror
            = m_mirror ? std::optional<std::string>(m_mirror->string()) : std::nullopt;
        const auto exported = m_exporters.fat32(m_letter, key.cluster, key.size, temp_path(temp), mirror);
        if (!exported)
            return exporter_error(exported.error(), "recovery-fat32-export-failed");
        if (auto done = deliver(temp))
            return *done;
        return translated_error("recovery-fat32-empty");
    }

    // Route B: the exFAT exporter alone, from the mirror image or the volume.
    ExportOutcome exfat(const exfat::ExfatKeyFields& key, std::string display_name)
    {
        const std::string temp = fmt::format("exfat_{}_{}_{}", key.first_cluster, key.offset, key.size);
        const exfat::ExfatExportRequest request { key.first_cluster, key.offset, key.size, key.no_fat_chain,
            std::move(display_name), key.valid_size };
        const std::string source = m_mirror ? mirror_device_text(*m_mirror) : letter_device_text(m_letter);
        const auto exported = m_exporters.exfat(source, request, temp_path(temp));
        if (!exported)
            return exporter_error(exported.error(), "recovery-exfat-export-failed");
        if (auto done = deliver(temp))
            return *done;
        return translated_error("recovery-exfat-empty");
    }

    // Route C: icat as FAT on the mirror image, the NTFS record, icat as NTFS, icat as FAT on the volume; an NTFS
    // export that gave an empty file goes on as a Sleuth Kit address on exFAT.
    ExportOutcome record_number(std::uint64_t number)
    {
        const std::string temp = fmt::format("frn_{}", number);
        if (m_mirror) {
            if (auto done = icat_attempt(temp, [&](const auto& icat, const std::string& path) {
                    return m_exporters.icat_to_file(icat, "fat", mirror_device_text(*m_mirror), m_inode, path);
                }))
                return *done;
        }
        const auto exported = m_exporters.ntfs(m_letter, number, temp_path(temp));
        if (exported) {
            if (auto done = deliver(temp))
                return *done;
            return tsk_address();
        }
        if (is_access_denied(exported.error()))
            return translated_error("recovery-access-denied", true);
        if (found_no_room(exported.error()))
            return write_failed_error(exported.error());
        const std::string decimal = std::to_string(number);
        if (auto done = icat_attempt(temp, [&](const auto& icat, const std::string& path) {
                return m_exporters.icat_export_ntfs(icat, m_letter, decimal, path);
            }))
            return *done;
        if (!m_mirror) {
            if (auto done = icat_attempt(temp, [&](const auto& icat, const std::string& path) {
                    return m_exporters.icat_to_file(icat, "fat", letter_device_text(m_letter), m_inode, path);
                }))
                return *done;
        }
        const auto icat = m_exporters.locate_icat();
        std::string hint;
        if (icat) {
            const i18n::FluentArg tried[] = { { "path", icat->string() } };
            hint = i18n::translate_with_args("recovery-icat-tried", tried);
        } else {
            hint = i18n::translate("recovery-icat-hint");
        }
        const i18n::FluentArg arguments[] = { { "reason", exported.error().message }, { "hint", hint } };
        return ExportOutcome::failed(i18n::translate_with_args("recovery-ntfs-export-failed", arguments));
    }

    // Route D: icat as FAT (mirror image or volume), then as NTFS on the volume, then route E.
    ExportOutcome dashed_address()
    {
        const std::string part = temp_name_part(m_inode);
        const std::string fat_device = m_mirror ? mirror_device_text(*m_mirror) : letter_device_text(m_letter);
        if (auto done = icat_attempt(fmt::format("icat_fat_{}", part), [&](const auto& icat, const std::string& path) {
                return m_exporters.icat_to_file(icat, "fat", fat_device, m_inode, path);
            }))
            return *done;
        if (auto done = icat_attempt(fmt::format("icat_{}", part), [&](const auto& icat, const std::string& path) {
                return m_exporters.icat_to_file(icat, "ntfs", letter_device_text(m_letter), m_inode, path);
            }))
            return *done;
        return tsk_address();
    }

    // Route E: icat as exFAT (volume or mirror image); only for a Sleuth Kit address.
    ExportOutcome tsk_address()
    {
        if (!tools::is_tsk_inode(m_inode))
            return ExportOutcome::not_exported();
        const std::string device = m_mirror ? mirror_device_text(*m_mirror) : letter_device_text(m_letter);
        if (auto done = icat_attempt(
                fmt::format("icat_exfat_{}", temp_name_part(m_inode)), [&](const auto& icat, const std::string& path) {
                    return m_exporters.icat_to_file_exfat(icat, device, m_inode, path);
                }))
            return *done;
        return ExportOutcome::failed(scan::friendly_recover_error(overwritten_text));
    }

    // The image route: icat on the image file a task scanned, as the file system the image holds (exFAT with icat's
    // recovery flag, as route E reads it); the fixed failure text when that gives nothing. The run's letter plays no
    // part.
    ExportOutcome image_address(const std::string& image, devices::FsKind kind)
    {
        const std::string part = temp_name_part(m_inode);
        const auto icat_as = [&](const std::string& fs_type, const std::string& temp) {
            return icat_attempt(temp, [&](const auto& icat, const std::string& path) {
                return m_exporters.icat_to_file(icat, fs_type, image, m_inode, path);
            });
        };
        std::optional<ExportOutcome> done;
        switch (kind) {
        case devices::FsKind::Ntfs:
            done = icat_as("ntfs", fmt::format("icat_{}", part));
            break;
        case devices::FsKind::Fat32:
        case devices::FsKind::Fat:
            done = icat_as("fat", fmt::format("icat_fat_{}", part));
            break;
        case devices::FsKind::Exfat:
            done = icat_attempt(fmt::format("icat_exfat_{}", part), [&](const auto& icat, const std::string& path) {
                return m_exporters.icat_to_file_exfat(icat, image, m_inode, path);
            });
            break;
        case devices::FsKind::Unknown:
            return ExportOutcome::not_exported();
        }
        if (done)
            return *done;
        return ExportOutcome::failed(scan::friendly_recover_error(overwritten_text));
    }

private:
    std::string temp_path(std::string_view name) const { return (m_workspace.path() / name).string(); }

    ExportOutcome exporter_error(const core::Error& error, std::string_view failed_key) const
    {
        if (is_access_denied(error))
            return translated_error("recovery-access-denied", true);
        if (found_no_room(error))
            return write_failed_error(error);
        return translated_error(failed_key, "reason", error.message);
    }

    // The temporary file moved into the file's place when the exporter left a non-empty regular file; none when
    // it produced nothing.
    std::optional<ExportOutcome> deliver(const std::string& temp)
    {
        const auto size = m_workspace.regular_file_size(temp);
        if (!size || *size == 0)
            return std::nullopt;
        if (auto moved = m_output.move_in(m_workspace, temp); !moved)
            return write_failed_error(moved.error());
        return ExportOutcome::recovered();
    }

    // One icat run into temp, when icat can be found; the outcome when it delivered something, or when its output
    // found no room.
    template <typename Run> std::optional<ExportOutcome> icat_attempt(const std::string& temp, const Run& run)
    {
        const auto icat = m_exporters.locate_icat();
        if (!icat)
            return std::nullopt;
        if (const auto ran = run(*icat, temp_path(temp)); !ran) {
            if (const auto no_room = no_room_error(ran.error()))
                return write_failed_error(*no_room);
            return std::nullopt;
        }
        return deliver(temp);
    }

    const InodeExporters& m_exporters;
    const platform::FolderHandle& m_workspace;
    OutputSlot& m_output;
    char m_letter;
    std::optional<std::filesystem::path> m_mirror;
    std::string m_inode;
};

// A text that is no task id has no work folder, so no mirror either.
std::optional<std::filesystem::path> find_mirror_image(std::string_view task_id)
{
    const auto image = scan::removable_volume_image_path(task_id);
    if (!image)
        return std::nullopt;
    const std::filesystem::path mirror = *image;
    std::error_code error;
    if (!std::filesystem::is_regular_file(mirror, error))
        return std::nullopt;
    foundation::log_debug(tasks_log_target, "Using mirror image: {}", mirror.string());
    return mirror;
}

// The file system of the image an image-file task scanned, from the boot sector where its volume starts.
core::Result<devices::FsKind> image_file_system(const std::string& image)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(image));
    return devices::probe_fs_kind_of_volume(volume.reader());
}

// Whether the task scanned an image file as its source (not as a drive), and the file is one its listing named, by
// a Sleuth Kit address: no letter stands for the image, whose file the export then reads.
bool is_listed_in_image(const foundation::ScanTask& task, std::string_view inode)
{
    return devices::scan_source_kind_of(task.source_type) == devices::ScanSourceKind::Image
        && tools::is_tsk_inode(inode);
}

std::string display_name(const foundation::RecoveredFile& file)
{
    std::string_view name = core::path_file_name(file.name);
    if (name.empty())
        name = core::path_file_name(file.path);
    return std::string(name);
}

} // namespace

DeletedFileExporter::DeletedFileExporter(const InodeExporters& exporters, const platform::FolderHandle& destination)
    : m_exporters(exporters)
    , m_destination(destination)
    , m_workspace(destination)
{
}

bool DeletedFileExporter::destination_on_source(char letter)
{
    if (const auto known = m_on_source.find(letter); known != m_on_source.end())
        return known->second;
    const auto table = platform::current_drive_table();
    const auto volume = platform::resolve_volume_letter(letter, *table);
    // Judged by the open destination itself, whatever its path leads to (another mount of the volume, say).
    const bool on_source = volume && destination_on_volume(m_destination, *volume);
    m_on_source.emplace(letter, on_source);
    return on_source;
}

ExportOutcome DeletedFileExporter::try_export_deleted(
    const foundation::ScanTask& task, const foundation::RecoveredFile& file, std::string_view inode, OutputSlot& output)
{
    if (is_listed_in_image(task, inode))
        return export_from_image(std::string(core::trim_white_space(task.source)), inode, output);
    auto letter = devices::drive_letter_of_path_canonical(task.source);
    if (!letter)
        letter = index::drive_letter_of_tree_path(file.path);
    if (!letter)
        return translated_error("recovery-bad-drive");

    const InodeReference reference = read_inode_reference(inode);
    if (reference.form == InodeForm::Unusable)
        return ExportOutcome::not_exported();
    if (destination_on_source(*letter))
        return translated_error("recovery-dest-on-source");
    const auto workspace = m_workspace.folder();
    if (!workspace)
        return write_failed_error(workspace.error());

    RouteRun run(m_exporters, **workspace, output, *letter, find_mirror_image(task.id), inode);
    switch (reference.form) {
    case InodeForm::Fat32Key:
        return run.fat32(reference.fat32);
    case InodeForm::ExfatKey:
        return run.exfat(reference.exfat, display_name(file));
    case InodeForm::RecordNumber:
        return run.record_number(reference.record_number);
    case InodeForm::DashedAddress:
        return run.dashed_address();
    case InodeForm::TskAddress:
    case InodeForm::Unusable:
        return run.tsk_address();
    }
    return ExportOutcome::not_exported();
}

ExportOutcome DeletedFileExporter::export_from_image(
    const std::string& image, std::string_view inode, OutputSlot& output)
{
    const auto kind = image_file_system(image);
    if (!kind) {
        if (is_access_denied(kind.error()))
            return translated_error("recovery-access-denied", true);
        return translated_error("recovery-image-unreadable", "reason", kind.error().message);
    }
    const auto workspace = m_workspace.folder();
    if (!workspace)
        return write_failed_error(workspace.error());
    RouteRun run(m_exporters, **workspace, output, '\0', std::nullopt, inode);
    return run.image_address(image, *kind);
}

ExportOutcome write_failed_error(const core::Error& error)
{
    if (error.code == core::ErrorCode::AlreadyExists)
        return ExportOutcome::failed(i18n::translate("recovery-no-free-name"));
    return translated_error("recovery-write-failed", "reason", error.message);
}

std::string letter_device_text(char letter)
{
    return platform::volume_device_path_of(letter);
}

std::string mirror_device_text(const std::filesystem::path& mirror_image)
{
    return mirror_image.string();
}

} // namespace quillmar::tasks
