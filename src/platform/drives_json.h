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

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::platform {

struct ConfiguredDrive {
    DriveEntry entry;
    std::string entry_name; ///< how refusals name it: "drives.json drives[1] (E: /srv/card.img)"
};

/// A letter a disk gives to one of its partitions.
struct PartitionLetter {
    char letter { 'C' };
    std::size_t partition_index { 0 }; ///< 0-based, in the disk's partition-table order
};

struct ConfiguredDisk {
    DiskEntry entry;
    std::vector<PartitionLetter> letters;
    std::string entry_name; ///< how refusals name it: "drives.json disks[0] (disk 1, /srv/disk.img)"
};

/// What drives.json says, and what of it cannot be used.
struct DrivesConfig {
    bool auto_discovery { true };
    std::optional<std::uint32_t> system_disk;
    std::vector<ConfiguredDrive> drives;
    std::vector<ConfiguredDisk> disks;
    std::vector<DriveRefusal> refusals;
};

/// Reads drives.json text. Fails (InvalidJson) only when the text is not JSON or not an object. Anything else that
/// cannot be used costs only itself and is listed in the refusals: an entry with a bad or missing value, one
/// letter of a disk that is no drive letter, a setting of the wrong type (which keeps its default), a "drives" or
/// "disks" that is not a list. A letter claimed twice stays with its first claim (the "drives" in order, then the
/// disks' letters) and is refused to the later ones.
[[nodiscard]] core::Result<DrivesConfig> parse_drives_json(std::string_view json_text);

/// The configured entries over discovered (dropped entirely when auto discovery is off), carrying the config's
/// refusals and adding its own. Image disks are opened here to read their size and partition tables: a disk that
/// cannot be opened is refused with its letters, and a letter is refused when the disk's partition table cannot be
/// read or has no partition at its place. Every configured drive's device is opened too, never waiting on a FIFO: a
/// drive is refused when it is missing or no image file or block device, or when its window does not lie inside it
/// (a discovered drive then keeps the letter); one this process is denied stays, for the privileged service to open.
/// Drives without a file-system name get the one their boot sector gives. Opens and reads devices: never call it
/// under a lock others wait on.
[[nodiscard]] DriveTable merge_drives(const DrivesConfig& config, DriveTable discovered);

} // namespace quillmar::platform
