// What a recovery job, the preview and the hex view check against a task's source.
#include "tasks/scanned_source.h"

#include <algorithm>

#include "core/task_id.h"
#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/scan_source.h"
#include "index/path_forms.h"
#include "platform/app_folders.h"
#include "platform/device_views.h"
#include "platform/drive_table.h"
#include "tasks/source_volume_guard.h"

namespace quillmar::tasks {

namespace {

using devices::ScanSourceKind;

// Keeps the letters unique and in the order they were found, so ScannedSource::of resolves each
// volume once even when several rules name the same letter.
void add_letter(std::vector<char>& letters, char letter)
{
    if (std::find(letters.begin(), letters.end(), letter) == letters.end())
        letters.push_back(letter);
}

// A drive without a known disk number matches no disk and is passed over here.
void add_letters_of_disk(std::vector<char>& letters, std::uint32_t disk_number, const platform::DriveTable& table)
{
    for (const platform::DriveEntry& drive : table.drives)
        if (drive.disk_number == disk_number)
            add_letter(letters, drive.letter);
}

// Shared by source_letters and source_device, so both judge the same trimmed and translated path.
core::Result<std::string> image_of(const foundation::ScanTask& task, const platform::DriveTable& table)
{
    return platform::windows_path_to_native(core::trim_white_space(task.source), table);
}

// A device scan reads the whole disk its letter lies on, and an image scan the whole image, whatever letters the
// table gives their volumes.
std::vector<char> source_letters(const foundation::ScanTask& task, const platform::DriveTable& table)
{
    std::vector<char> letters;
    switch (devices::scan_source_kind_of(task.source_type)) {
    case ScanSourceKind::Device:
        // A path that names the disk by number is tried first; otherwise the letter leads to the
        // disk. With C and D both on disk 0, a source given as C adds C at once, then D through
        // the table, and the second C is dropped. C stays in the list even when the table does not
        // know it.
        if (const auto disk = platform::disk_number_of_device_path(task.source)) {
            add_letters_of_disk(letters, *disk, table);
        } else if (const auto letter = devices::drive_letter_of_path(task.source)) {
            add_letter(letters, *letter);
            if (const platform::DriveEntry* drive = table.find_letter(*letter); drive && drive->disk_number)
                add_letters_of_disk(letters, *drive->disk_number, table);
        }
        break;
    case ScanSourceKind::Image: {
        const auto native = image_of(task, table);
        if (!native)
            break;
        // The image is matched with the drives' devices by file identity rather than by path text,
        // so two spellings of one path still match. If the image cannot be translated or
        // identified, the list stays empty and ScannedSource::of turns to the paths of the found
        // files.
        const auto image = platform::identify_file(*native);
        if (!image)
            break;
        for (const platform::DriveEntry& drive : table.drives) {
            if (const auto device = platform::identify_file(drive.device);
                device && platform::is_same_file(*device, *image))
                add_letter(letters, drive.letter);
        }
        break;
    }
    case ScanSourceKind::Volume:
    case ScanSourceKind::Folder:
        // These scans add just their own letter, not the other letters of the same disk.
        if (const auto letter = devices::drive_letter_of_path_canonical(task.source))
            add_letter(letters, *letter);
        break;
    }
    return letters;
}

// The disk a device scan reads and the image file an image scan reads, beside the devices of their letters: the
// disk's partitions and the image's loop devices may be mounted without a letter of their own.
std::optional<std::string> source_device(const foundation::ScanTask& task, const platform::DriveTable& table)
{
    switch (devices::scan_source_kind_of(task.source_type)) {
    case ScanSourceKind::Device: {
        std::optional<std::uint32_t> disk = platform::disk_number_of_device_path(task.source);
        // Without a number in the path, the disk is the one the table gives for the letter. A
        // letter or disk missing from the table ends in no device, and the check then rests on the
        // letters alone.
        if (!disk) {
            if (const auto letter = devices::drive_letter_of_path(task.source))
                if (const platform::DriveEntry* drive = table.find_letter(*letter))
                    disk = drive->disk_number;
        }
        const platform::DiskEntry* entry = disk ? table.find_disk(*disk) : nullptr;
        return entry ? std::optional<std::string>(entry->device) : std::nullopt;
    }
    case ScanSourceKind::Image:
        if (auto image = image_of(task, table))
            return std::move(*image);
        return std::nullopt;
    case ScanSourceKind::Volume:
    case ScanSourceKind::Folder:
        return std::nullopt;
    }
    // Each case above returns, so this is reached only for a kind not listed there.
    return std::nullopt;
}

// Appends to a list gathered over several devices; the same file system can be shown by more than
// one of them, and is kept once.
void add_file_systems_showing(std::vector<std::uint64_t>& file_systems, const std::string& device)
{
    for (const std::uint64_t file_system : platform::file_systems_showing(device))
        if (std::find(file_systems.begin(), file_systems.end(), file_system) == file_systems.end())
            file_systems.push_back(file_system);
}

} // namespace

// Gathers the facts both holds_destination overloads compare with: letters become volumes, mount
// folders and file systems, then the source's own device and folder are added. Mount folders, the
// scanned folder and the task's work folder also go into m_readable.
ScannedSource ScannedSource::of(const foundation::ScanTask& task, std::span<const foundation::RecoveredFile> files)
{
    // One table serves every lookup below, so letters, disks and mount folders are all judged from
    // the same state.
    const auto table = platform::current_drive_table();
    ScannedSource source;
    std::vector<char> letters = source_letters(task, *table);
    // The found files' tree paths are consulted only when the source itself gave no letter.
    if (letters.empty()) {
        for (const foundation::RecoveredFile& file : files)
            if (const auto letter = index::drive_letter_of_tree_path(file.path))
                add_letter(letters, *letter);
    }
    for (const char letter : letters) {
        // A letter that does not resolve is skipped, and the remaining letters still count.
        auto volume = platform::resolve_volume_letter(letter, *table);
        if (!volume)
            continue;
        if (volume->drive && volume->drive->mount_folder) {
            source.m_mount_folders.push_back(FolderPlace::of(*volume->drive->mount_folder));
            source.m_readable.add_folder(*volume->drive->mount_folder, FileSystemRule::SameAsFolder);
        }
        // Must come before the next line, which moves the volume away together with its native
        // path.
        add_file_systems_showing(source.m_file_systems, volume->target.native_path);
        source.m_volumes.push_back(std::move(*volume));
    }
    if (const auto device = source_device(task, *table))
        add_file_systems_showing(source.m_file_systems, *device);
    // The folder is recorded beside its volume's letter, so it is still checked when that letter
    // did not resolve.
    if (devices::scan_source_kind_of(task.source_type) == ScanSourceKind::Folder) {
        if (auto folder = platform::windows_path_to_native(core::trim_white_space(task.source), *table)) {
            source.m_folder = FolderPlace::of(*folder);
            source.m_readable.add_folder(*folder, FileSystemRule::SameAsFolder);
        }
    }
    // A text that is no task id has no work folder.
    if (const auto task_id = core::TaskId::parse(task.id))
        source.m_readable.add_folder(platform::task_work_path(platform::work_dir(), *task_id), FileSystemRule::Any);
    return source;
}

// The check by path, made before anything is opened. The volumes are compared with the path as
// given, while the file system and the scanned folder are compared with the resolved one. One
// match is enough.
bool ScannedSource::holds_destination(const std::filesystem::path& destination) const
{
    for (const platform::DeviceAddress& volume : m_volumes)
        if (destination_on_volume(destination, volume))
            return true;
    const std::filesystem::path place = resolved_path(destination);
    if (const auto file_system = platform::file_system_of(place);
        file_system && std::find(m_file_systems.begin(), m_file_systems.end(), *file_system) != m_file_systems.end())
        return true;
    return m_folder && m_folder->holds(place);
}

// The check on a folder already open, used for each folder on the way to the destination. It asks
// the open descriptor instead of following a path, so a link changed since the check by path
// cannot alter the answer.
bool ScannedSource::holds_destination(const platform::FolderHandle& destination) const
{
    // Not knowing where the folder lies counts as lying there.
    const auto opened = platform::identify_open_file(destination.descriptor());
    if (!opened)
        return true;
    // This also catches a file system of the source that is mounted at a place with no drive
    // letter.
    if (std::find(m_file_systems.begin(), m_file_systems.end(), opened->file_system) != m_file_systems.end())
        return true;
    // Below a mount folder but on a file system mounted further down is another drive, as for the path.
    for (const FolderPlace& mount : m_mount_folders)
        if (mount.identity && mount.identity->file_system == opened->file_system && mount.holds(destination))
            return true;
    // m_folder is set only for a folder scan; for other kinds the answer here is false.
    return m_folder && m_folder->holds(destination);
}

} // namespace quillmar::tasks
