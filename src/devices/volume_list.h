// The list of scan sources the page's source picker shows: every lettered volume, then every physical disk,
// with the protected partitions of the system disk marked, then what of drives.json could not be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/query_rows.h"
#include "foundation/disk_volume.h"
#include "platform/device_paths.h"

namespace quillmar::devices {

/// "Removable", "Fixed", "Remote", "CDROM", "RamDisk" or "Unknown" (also for a letter the system lacks).
[[nodiscard]] std::string drive_type_name(char letter);

/// The file-system name of the volume at a letter, or none (unknown letter, no name known).
[[nodiscard]] std::optional<std::string> volume_fs_name(char letter);

/// The volume entries the rows give, in row order; rows without a letter give none.
[[nodiscard]] std::vector<foundation::DiskVolume> volume_rows_to_entries(const std::vector<PsVolume>& rows);

/// The disk entries the rows give, in row order; rows without a readable disk number give none.
[[nodiscard]] std::vector<foundation::DiskVolume> disk_rows_to_entries(const std::vector<PsDisk>& rows);

/// The letter a system-disk partition row protects (upper-cased), or none: protected are boot and system
/// partitions, those of type "system", and a "basic" one at C.
[[nodiscard]] std::optional<char> system_letter_of_partition(const PartInfo& row);

/// The protected letters of the system disk, in row order.
[[nodiscard]] std::vector<std::string> system_disk_letters();

/// One entry per physical disk.
[[nodiscard]] std::vector<foundation::DiskVolume> query_physical_disks();

/// The whole list: the system's letters merged with the volume rows, then the disks, then one entry of kind
/// "refused" for each thing drives.json asks for that the drive table leaves out (its name says what and why, its
/// path is empty). Never fails.
[[nodiscard]] std::vector<foundation::DiskVolume> list_volumes_and_disks();

/// The disk number of a "\\.\PHYSICALDRIVE{n}" text as the disk rows give it.
using platform::disk_number_of_device_id;

/// An unsigned 32-bit decimal: an optional "+", then digits only, no overflow.
[[nodiscard]] std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

} // namespace quillmar::devices
