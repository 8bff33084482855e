// Whether a path lies on the volume a scan reads: writing there could overwrite the very data being recovered.
#pragma once

#include <filesystem>

#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/folder_handle.h"

namespace quillmar::devices {

/// True when path (or, for a path that does not exist yet, the nearest existing folder above it) lies on the file
/// system of the block device source reads, on the file system mounted at its letter's mount folder (for a disk:
/// at the mount folder of any of its letters), or is the very image file source reads.
[[nodiscard]] bool lies_on_source_volume(
    const std::filesystem::path& path, const platform::DeviceAddress& source, const platform::DriveTable& table);

/// The same for a folder already open, judged by the open folder itself, whatever its path leads to by now; true
/// when it cannot be examined.
[[nodiscard]] bool lies_on_source_volume(
    const platform::FolderHandle& folder, const platform::DeviceAddress& source, const platform::DriveTable& table);

} // namespace quillmar::devices
