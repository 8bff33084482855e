// What a recovery job checks against its task's source.
#include "tasks/scanned_source.h"

#include <algorithm>
#include <system_error>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/scan_source.h"
#include "index/path_forms.h"
#include "platform/app_folders.h"
#include "platform/drive_table.h"
#include "platform/file_identity.h"
#include "platform/folder_listing.h"
#include "tasks/source_volume_guard.h"

namespace quillmar::tasks {

namespace {

using devices::ScanSourceKind;

void add_letter(std::vector<char>& letters, char letter)
{
    if (std::find(letters.begin(), letters.end(), letter) == letters.end())
        letters.push_back(letter);
}

void add_letters_of_disk(std::vector<char>& letters, std::uint32_t disk_number, const platform::DriveTable& table)
{
    for (const platform::DriveEntry& drive : table.drives)
        if (drive.disk_number == disk_number)
            add_letter(letters, drive.letter);
}

bool is_same_file(const platform::FileIdentity& a, const platform::FileIdentity& b)
{
    return a.file_system == b.file_system && a.inode == b.inode;
}

// A device scan reads the whole disk its letter lies on, and an image scan the whole image, whatever letters the
// table gives their volumes.
std::vector<char> source_letters(const foundation::ScanTask& task, const platform::DriveTable& table)
{
    std::vector<char> letters;
    switch (devices::scan_source_kind_of(task.source_type)) {
    case ScanSourceKind::Device:
        if (const auto disk = platform::disk_number_of_device_path(task.source)) {
            add_letters_of_disk(letters, *disk, table);
        } else if (const auto letter = devices::drive_letter_of_path(task.source)) {
            add_letter(letters, *letter);
            if (const platform::DriveEntry* drive = table.find_letter(*letter); drive && drive->disk_number)
                add_letters_of_disk(letters, *drive->disk_number, table);
        }
        break;
    case ScanSourceKind::Image: {
        const auto native = platform::windows_path_to_native(core::trim_white_space(task.source), table);
        if (!native)
            break;
        const auto image = platform::identify_file(*native);
        if (!image)
            break;
        for (const platform::DriveEntry& drive : table.drives) {
            if (const auto device = platform::identify_file(drive.device); device && is_same_file(*device, *image))
                add_letter(letters, drive.letter);
        }
        break;
    }
    case ScanSourceKind::Volume:
    case ScanSourceKind::Folder:
        if (const auto letter = devices::drive_letter_of_path_canonical(task.source))
            add_letter(letters, *letter);
        break;
    }
    return letters;
}

} // namespace

ScannedSource ScannedSource::of(const foundation::ScanTask& task, std::span<const foundation::RecoveredFile> files)
{
    const auto table = platform::current_drive_table();
    ScannedSource source;
    std::vector<char> letters = source_letters(task, *table);
    if (letters.empty()) {
        for (const foundation::RecoveredFile& file : files)
            if (const auto letter = index::drive_letter_of_tree_path(file.path))
                add_letter(letters, *letter);
    }
    for (const char letter : letters) {
        auto volume = platform::resolve_volume_letter(letter, *table);
        if (!volume)
            continue;
        if (volume->drive && volume->drive->mount_folder)
            source.add_root(*volume->drive->mount_folder, true);
        source.m_volumes.push_back(std::move(*volume));
    }
    if (devices::scan_source_kind_of(task.source_type) == ScanSourceKind::Folder) {
        if (auto folder = platform::windows_path_to_native(core::trim_white_space(task.source), *table)) {
            source.m_folder = resolved_path(*folder);
            source.add_root(*source.m_folder, true);
        }
    }
    // Task ids of imported scan files are outside input: only a plain folder name leads to a work folder.
    if (const auto component = core::safe_path_component(task.id); component && *component == task.id)
        source.add_root(platform::task_work_path(platform::work_dir(), task.id), false);
    return source;
}

void ScannedSource::add_root(const std::filesystem::path& folder, bool same_file_system)
{
    Root root { resolved_path(folder), std::nullopt };
    if (same_file_system) {
        const auto file_system = platform::file_system_of(root.folder);
        if (!file_system)
            return;
        root.file_system = *file_system;
    }
    m_roots.push_back(std::move(root));
}

bool ScannedSource::holds_destination(const std::filesystem::path& destination) const
{
    for (const platform::DeviceAddress& volume : m_volumes)
        if (destination_on_volume(destination, volume))
            return true;
    return m_folder && is_at_or_below(resolved_path(destination), *m_folder);
}

bool ScannedSource::is_inside(const std::filesystem::path& resolved, std::optional<std::uint64_t> file_system) const
{
    return std::any_of(m_roots.begin(), m_roots.end(), [&](const Root& root) {
        const bool on_its_file_system = !root.file_system || file_system == root.file_system;
        return on_its_file_system && is_at_or_below(resolved, root.folder);
    });
}

std::optional<std::filesystem::path> ScannedSource::resolve_inside_slowly(const std::filesystem::path& path) const
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error || !resolved.is_absolute())
        return std::nullopt;
    const auto file_system = platform::file_system_of(resolved);
    if (!is_inside(resolved, file_system ? std::optional<std::uint64_t>(*file_system) : std::nullopt))
        return std::nullopt;
    return resolved;
}

std::optional<std::filesystem::path> ScannedSource::resolve_inside(const std::filesystem::path& path)
{
    // A job copies the files of one folder one after the other: the folder is resolved once, and a plain entry in
    // it (no link) costs one look at the entry itself.
    const std::filesystem::path name = path.filename();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..")
        return resolve_inside_slowly(path);
    const auto entry = platform::describe_entry(path.string());
    if (!entry || entry->kind == platform::EntryKind::Link)
        return resolve_inside_slowly(path);
    const std::filesystem::path folder = path.parent_path();
    if (!m_last_folder || m_last_folder->given != folder) {
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical(folder, error);
        if (error)
            return resolve_inside_slowly(path);
        m_last_folder = ResolvedFolder { folder, std::move(resolved) };
    }
    std::filesystem::path resolved = m_last_folder->resolved / name;
    if (!is_inside(resolved, entry->device_id))
        return std::nullopt;
    return resolved;
}

} // namespace quillmar::tasks
