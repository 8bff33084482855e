// What one scan task read, for the checks made against it: a recovery's destination must lie outside it, as any
// write there can land on the clusters that hold what the user came to save, and a file of the task is read (copied,
// previewed, shown in hex) only from inside it or from the task's own work folder, so a path an imported scan file
// names can read nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "platform/device_paths.h"
#include "platform/file_identity.h"
#include "platform/folder_handle.h"
#include "tasks/read_scope.h"
#include "tasks/source_volume_guard.h"

namespace quillmar::tasks {

class ScannedSource {
public:
    /// The places of task as the current drive table and the system give them. Volumes: the letter of a volume
    /// source or of the volume a folder source lies in; the letter, or every letter of the disk, of a device source;
    /// every letter whose device is the image file of an image source; when the source names none of these, the
    /// letters of the files' tree paths (where their deleted data is exported from). Devices: those of the volumes,
    /// the disk of a device source and the image file of an image source, with every file system that shows their
    /// data (file_systems_showing: partitions, loop devices over an image, mounts of these), mounted under a letter
    /// or not. The folder of a folder source. The task's work folder.
    [[nodiscard]] static ScannedSource of(
        const foundation::ScanTask& task, std::span<const foundation::RecoveredFile> files);

    /// True when destination (a folder, existing or not; links resolved as the folders to make it would meet them)
    /// lies on one of the volumes (destination_on_volume), on a file system showing one of the devices, or at or
    /// below the scanned folder.
    [[nodiscard]] bool holds_destination(const std::filesystem::path& destination) const;

    /// The same for a destination folder already open, judged by the open folder itself, whatever its path leads
    /// to by now: its file system, and the folders met going up from it. True when that cannot be examined.
    [[nodiscard]] bool holds_destination(const platform::FolderHandle& destination) const;

    /// What the task may read: below a volume's mount folder or the scanned folder and on the same file system, or
    /// below the task's work folder.
    ReadScope& readable() { return m_readable; }

private:
    std::vector<platform::DeviceAddress> m_volumes;
    std::vector<std::uint64_t> m_file_systems;
    /// The mount folders and the scanned folder, as found when the task was looked at.
    std::vector<FolderPlace> m_mount_folders;
    std::optional<FolderPlace> m_folder;
    ReadScope m_readable;
};

} // namespace quillmar::tasks
