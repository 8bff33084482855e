// Raw, read-only opens of volumes, disks and image files by the device paths the program speaks.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/file_handle.h"

namespace quillmar::platform {

/// Opens a device path ("\\.\X:", "\\.\PhysicalDriveN") or a native path read-only through the current drive
/// table. A letter that is a partition inside a whole-disk image gives a handle restricted to the partition's
/// window. Errors: NotFound (unknown letter or disk, missing file), AccessDenied, InvalidArgument (a malformed
/// device path, a folder), Io.
[[nodiscard]] core::Result<FileHandle> open_device_read_only(std::string_view device);

/// Opens a resolved target read-only, restricted to its window when it has one (a window without a length runs to
/// the end of the device). Errors as FileHandle::open_read_only gives them, OutOfRange for a window past the end.
[[nodiscard]] core::Result<FileHandle> open_device_read_only(const DeviceTarget& target);

/// Narrows a handle on the target's whole device to the target's window (a window without a length runs to the end
/// of the device); a target without a window leaves the handle as it is. OutOfRange when the window does not fit, or
/// has no length and starts at or past the device's end.
[[nodiscard]] core::Result<void> restrict_to_window(FileHandle& handle, const DeviceTarget& target);

/// As open_device_read_only with the given table.
[[nodiscard]] core::Result<FileHandle> open_device_read_only(std::string_view device, const DriveTable& table);

/// The length of what the device path opens, in bytes (BLKGETSIZE64 for block devices, the file size for images,
/// the window's length for an image partition).
[[nodiscard]] core::Result<std::uint64_t> device_length(std::string_view device);

} // namespace quillmar::platform
