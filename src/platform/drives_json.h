// drives.json: the drives and disk images registered by hand, read from the file's text and laid over the
// discovered table.
//
// The file:
//   { "auto": true,                      // false: no discovery, only the entries below
//     "system_disk": 0,                  // the disk holding the running system, when discovery is off
//     "drives": [ { "letter": "E", "device": "/path/fat.img", "mount": "/mnt/e", "type": "Removable",
//                   "fs": "FAT32", "label": "CARD", "disk": 1, "partition": 1, "offset": 1048576,
//                   "length": 8388608, "system": false } ],
//     "disks":  [ { "number": 1, "device": "/path/disk.img", "model": "Image", "bus": "USB",
//                   "letters": ["F", "G"] } ] }
// Only "letter" and "device" (drives) and "number" and "device" (disks) are required. A disk's "letters" name its
// partitions in table order: each such letter carries the disk's image, the partition's start and length, and its
// partition number. Explicit entries win over discovered ones with the same letter, disk number or device.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::platform {

struct ConfiguredDrive {
    DriveEntry entry;
};

struct ConfiguredDisk {
    DiskEntry entry;
    std::vector<char> letters; ///< given to the disk's partitions in table order
};

/// What drives.json says.
struct DrivesConfig {
    bool auto_discovery { true };
    std::optional<std::uint32_t> system_disk;
    std::vector<ConfiguredDrive> drives;
    std::vector<ConfiguredDisk> disks;
};

/// Reads drives.json text. InvalidJson naming the entry at fault; a letter given twice is an error.
[[nodiscard]] core::Result<DrivesConfig> parse_drives_json(std::string_view json_text);

/// The configured entries over discovered (dropped entirely when auto discovery is off). Image disks are opened
/// here to read their partition tables and drives without a file-system name get the one their boot sector
/// gives. Fails when an image disk cannot be opened or has fewer partitions than letters.
[[nodiscard]] core::Result<DriveTable> merge_drives(const DrivesConfig& config, DriveTable discovered);

} // namespace quillmar::platform
