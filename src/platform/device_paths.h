// The one translator between the device and drive paths the rest of the program speaks ("\\.\X:",
// "\\.\PhysicalDriveN", "X:\rest") and the native paths behind them, both ways, through the drive table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::platform {

/// What a device path stands for: a native file or block device, possibly only a window of it.
struct DeviceTarget {
    std::string native_path;
    std::uint64_t window_start_bytes { 0 };
    std::optional<std::uint64_t> window_length_bytes; ///< none: to the end
    /// For a partition inside a whole-disk image: its number on that disk (tools that read the whole disk pick it
    /// by number).
    std::optional<std::uint32_t> partition_number;
};

/// "\\.\X:" with the letter upper-cased.
[[nodiscard]] std::string volume_device_path_of(char letter);

/// "\\.\PhysicalDriveN".
[[nodiscard]] std::string physical_drive_path_of(std::uint32_t disk_number);

/// True for texts beginning "\\.\" (the device namespace).
[[nodiscard]] bool is_device_namespace_path(std::string_view text);

/// The target of a device path: "\\.\X:" (any letter case) is the letter's device and window; "\\.\PhysicalDriveN"
/// (any case) the disk's device; any other text in the device namespace is InvalidArgument; a letter or disk the
/// table lacks is NotFound. Texts outside the device namespace are native paths, or "X:\rest" paths translated as
/// windows_path_to_native does.
[[nodiscard]] core::Result<DeviceTarget> resolve_device_path(std::string_view text, const DriveTable& table);

/// "X:\rest" (either separator) as a path below the letter's mount folder; "." and ".." are resolved on the text
/// and never climb above the mount folder. NotFound when the letter is unknown or not mounted. A text without a
/// drive prefix is returned unchanged as a native path.
[[nodiscard]] core::Result<std::string> windows_path_to_native(std::string_view text, const DriveTable& table);

/// The "X:\rest" form of an absolute native path, by the longest mount folder it lies in; none when it lies in no
/// mounted volume of the table.
[[nodiscard]] std::optional<std::string> native_to_windows_path(std::string_view native_path, const DriveTable& table);

} // namespace quillmar::platform
