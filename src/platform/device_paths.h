// The one translator between the device and drive paths the rest of the program speaks ("\\.\X:",
// "\\.\PhysicalDriveN", "X:\rest") and the native paths behind them, both ways, through the drive table. Every
// device text is built and read here; other code holds the texts and the resolved addresses these functions give.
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
};

/// A drive letter, a device text or a native path resolved once against a drive table: everything an open of it
/// and the messages about it need, so nothing downstream reads the text or the table again.
struct DeviceAddress {
    /// The text the privileged service is asked to open: the text as given, or "\\.\X:" for a letter.
    std::string device_text;
    /// The volume's letter (upper-case) for a letter or "\\.\X:"; none for anything else.
    std::optional<char> letter;
    /// The disk of "\\.\PhysicalDriveN".
    std::optional<std::uint32_t> disk_number;
    /// The letter's entry in the table it was resolved against (its window, disk and partition).
    std::optional<DriveEntry> drive;
    /// Where the reads go.
    DeviceTarget target;
    /// "X:\" for a volume letter; the text as given otherwise.
    std::string root_name;

    /// True when the target is a window of its device (a partition inside a whole-disk image).
    bool has_window() const { return target.window_start_bytes != 0 || target.window_length_bytes.has_value(); }
};

/// "\\.\X:" with the letter upper-cased.
[[nodiscard]] std::string volume_device_path_of(char letter);

/// "\\.\{drive}:" for a drive name given with or without its trailing colons ("e", "e::", "C:"), upper-cased.
[[nodiscard]] std::string volume_device_path(std::string_view drive);

/// "\\.\PhysicalDriveN".
[[nodiscard]] std::string physical_drive_path_of(std::uint32_t disk_number);

/// "\\.\PHYSICALDRIVEN", the form the system's disk rows name a disk by.
[[nodiscard]] std::string disk_device_id_of(std::uint32_t disk_number);

/// True for texts beginning "\\.\" (the device namespace).
[[nodiscard]] bool is_device_namespace_path(std::string_view text);

/// The upper-cased letter of a text beginning "\\.\X:" (whatever follows); none otherwise.
[[nodiscard]] std::optional<char> volume_letter_of_device_path(std::string_view text);

/// The upper-cased ASCII drive letter of "X:..." or "\\.\X:..." (blanks trimmed); none otherwise.
[[nodiscard]] std::optional<char> drive_letter_of_path(std::string_view path);

/// "\\.\X:" for a text in the device namespace that comes down to one letter once its repeated "\\.\" prefixes and
/// trailing colons are dropped ("\\.\\\.\e::" included); any other text trimmed and otherwise unchanged.
[[nodiscard]] std::string normalize_volume_device_path(std::string_view text);

/// The number of "\\.\PhysicalDrive{n}" (blanks trimmed, any letter case, an optional "+" before the digits); none
/// otherwise.
[[nodiscard]] std::optional<std::uint32_t> disk_number_of_device_path(std::string_view path);

/// The disk number of a disk row's device id, read loosely: upper-cased, every leading "\\.\PHYSICALDRIVE" and then
/// every "\\.\" dropped, then one "PHYSICALDRIVE"; what remains must be an unsigned 32-bit decimal (an optional
/// "+", digits only).
[[nodiscard]] std::optional<std::uint32_t> disk_number_of_device_id(std::string_view device_id);

/// The address of a text: "\\.\X:" (any letter case) is the letter's device and window; "\\.\PhysicalDriveN" (any
/// case) the disk's device; any other text in the device namespace is InvalidArgument; a letter or disk the table
/// lacks is NotFound. Texts outside the device namespace are native paths, or "X:\rest" paths translated as
/// windows_path_to_native does.
[[nodiscard]] core::Result<DeviceAddress> resolve_device_address(std::string_view text, const DriveTable& table);

/// The address of a drive letter (either case), as resolve_device_address gives it for "\\.\X:", without building
/// and reading that text back.
[[nodiscard]] core::Result<DeviceAddress> resolve_volume_letter(char letter, const DriveTable& table);

/// The address of a physical disk by its number, as resolve_device_address gives it for "\\.\PhysicalDriveN".
[[nodiscard]] core::Result<DeviceAddress> resolve_physical_drive(std::uint32_t disk_number, const DriveTable& table);

/// The target of resolve_device_address.
[[nodiscard]] core::Result<DeviceTarget> resolve_device_path(std::string_view text, const DriveTable& table);

/// "X:\rest" (either separator) as a path below the letter's mount folder; "." and ".." are resolved on the text
/// and never climb above the mount folder. NotFound when the letter is unknown or not mounted. A text without a
/// drive prefix is returned unchanged as a native path.
[[nodiscard]] core::Result<std::string> windows_path_to_native(std::string_view text, const DriveTable& table);

/// The "X:\rest" form of an absolute native path, by the longest mount folder it lies in; none when it lies in no
/// mounted volume of the table.
[[nodiscard]] std::optional<std::string> native_to_windows_path(std::string_view native_path, const DriveTable& table);

} // namespace quillmar::platform
