// Scan sources as the page sends them: drive letters read out of paths, volume roots and device paths, disk-image
// files by extension, device sources as physical-disk sources, and the check of a source before a scan starts.
// Every refusal names the source and what the user can do instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/physical_source.h"
#include "foundation/app_error.h"
#include "platform/device_paths.h"

namespace quillmar::devices {

/// The kinds of source a scan reads.
enum class ScanSourceKind { Volume, Device, Image, Folder };

/// "device", "image", "folder"; anything else is a volume.
[[nodiscard]] ScanSourceKind scan_source_kind_of(std::string_view text);

struct VolumeSource {
    std::string root; ///< "X:\"
    std::string device_path; ///< the trimmed source when it is a device path, else "\\.\X:"
    char letter { 'C' };
};

/// The upper-cased ASCII drive letter of "X:...", "\\.\X:..." (blanks trimmed), or none.
using platform::drive_letter_of_path;

/// As drive_letter_of_path, else the letter of the volume the existing path's canonical form lies in (the drive
/// table's mount folders), else none.
[[nodiscard]] std::optional<char> drive_letter_of_path_canonical(std::string_view path);

/// "d:" gives "D:\"; "e:\x" gives "e:\x\"; other texts come back trimmed.
[[nodiscard]] std::string normalize_volume_root(std::string_view path);

[[nodiscard]] std::optional<VolumeSource> volume_source_of_path(std::string_view path);

/// The drive letter of a folder text that names a drive root: trimmed, without its trailing '\' and then its
/// trailing '/', it is a letter and ':' ("E:\\", "E:/", " E: "; not "E:\/"). None otherwise.
[[nodiscard]] std::optional<char> folder_drive_root(std::string_view folder);

/// The letter of a drive path ("X:...", blanks trimmed) whose drive-table entry has no mount folder (an image or a
/// partition registered as a letter): its volume can be read, but none of its folders listed. None otherwise.
[[nodiscard]] std::optional<char> unmounted_letter_of(std::string_view path);

/// InvalidSource "{folder} cannot be listed: {X}: has no mount folder; scan the drive instead" for a folder below the
/// root of a letter without a mount folder; success for any other folder, which need not exist.
[[nodiscard]] foundation::AppResult<void> check_folder_listable(std::string_view folder);

/// True for the extensions img, raw, vhd, vhdx, vmdk, dmg, iso and dd (ASCII case ignored) of the final name.
[[nodiscard]] bool is_disk_image_path(std::string_view path);

/// A device source as a physical source: a letter resolves with the system disk refused; any other text is the
/// path itself without a partition.
[[nodiscard]] PhysicalSource resolve_scan_device(std::string_view source);

/// The physical source of the volume a path lies on, or none.
[[nodiscard]] std::optional<PhysicalSource> resolve_scan_device_of_path(std::string_view path);

/// Checks a source before a scan. A folder that is the root of a drive-table letter passes whenever its volume can be
/// looked at, mount folder or not. InvalidSource with "no device selected", "expected device path or drive letter,
/// got: {}", "unsupported image format: {}", "image file not found: {}", "folder does not exist: {}" or "volume not
/// accessible: {} (mount {})", each followed by "; " and what the user can do instead, or check_folder_listable's.
[[nodiscard]] foundation::AppResult<void> validate_scan_source(ScanSourceKind kind, std::string_view source);

} // namespace quillmar::devices
