// The drive table: which drive letters and physical-disk numbers this machine has, and which device, image file,
// window and mount folder stand behind each. Built from the block devices the system lists (lsblk and sysfs) and
// merged with drives.json (in the application-data folder, or the file QUILLMAR_DRIVES names; its reader is
// platform/drives_json.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

/// "Removable", "Fixed", "Remote", "CDROM", "RamDisk" or "Unknown".
[[nodiscard]] std::string_view drive_type_text(DriveType type);

/// The type named by such a text (ASCII case ignored); none for any other text.
[[nodiscard]] std::optional<DriveType> drive_type_from_text(std::string_view text);

struct DriveEntry {
    char letter { 'C' }; ///< upper-case A..Z
    std::string device; ///< a block device or an image file (native path)
    std::optional<std::string> mount_folder; ///< where the volume's files are, when mounted
    DriveType drive_type { DriveType::Fixed };
    std::optional<std::string> fs_name; ///< "NTFS", "FAT32", "FAT", "exFAT", or what the system names
    std::string label;
    std::optional<std::uint32_t> disk_number;
    std::optional<std::uint32_t> partition_number;
    std::uint64_t start_offset_bytes { 0 }; ///< where the volume starts on its disk
    /// The volume is this window of device (a partition inside a whole-disk image): reads start at window_start.
    std::uint64_t window_start_bytes { 0 };
    std::optional<std::uint64_t> window_length_bytes;
    bool holds_root { false }; ///< the volume holding "/"
    bool spans_several_disks { false }; ///< built over more than one disk (then it has no disk number)
    bool is_efi_system { false };
    /// The device is a whole disk the letter shares with other volumes (the partition of an image disk).
    bool is_image_partition() const { return window_length_bytes.has_value(); }
};

struct DiskEntry {
    std::uint32_t number { 0 };
    std::string device; ///< block device or image file
    std::string model;
    std::string bus_type; ///< "USB", "SATA", "NVMe", "Virtual", ... or empty
    std::uint64_t size_bytes { 0 };
    bool is_removable { false };
};

/// Something drives.json asks for that the table leaves out (an entry, one letter of a disk, a setting, or the
/// whole file), and why.
struct DriveRefusal {
    /// Which: "drives.json drives[1] (E: /srv/card.img)", "drives.json disks[0] (disk 1, /srv/disk.img) letter G",
    /// a setting such as "drives.json auto", or the file's own path when none of it is used.
    std::string entry;
    std::string reason;

    /// "{entry}: {reason}".
    [[nodiscard]] std::string text() const;
    bool operator==(const DriveRefusal&) const = default;
};

struct DriveTable {
    std::vector<DriveEntry> drives; ///< ascending by letter
    std::vector<DiskEntry> disks; ///< ascending by number
    std::optional<std::uint32_t> system_disk; ///< the disk holding "/", when known
    std::vector<DriveRefusal> refusals; ///< what drives.json asked for and did not get, in the order found

    /// The entry of a letter (either case), or null.
    const DriveEntry* find_letter(char letter) const;
    const DiskEntry* find_disk(std::uint32_t number) const;
};

/// Where discovery looks: the sysfs root and the lsblk command line (program first). Tests point both at fakes.
struct DiscoverySources {
    std::string sysfs_root { "/sys" };
    std::vector<std::string> lsblk_command { "lsblk", "-J", "-b", "-o",
        "NAME,KNAME,PATH,TYPE,SIZE,FSTYPE,FSVER,MOUNTPOINT,LABEL,RM,TRAN,MODEL" };
};

/// Replaces the discovery sources for this process (none: the defaults again).
void set_discovery_sources(std::optional<DiscoverySources> sources);

/// The table built from lsblk's JSON output and the sysfs tree below sysfs_root: disks numbered from 0 in lsblk
/// order; the volume holding "/" as C:, other volumes with a file system D:, E:, ... in lsblk order. InvalidJson
/// when the text is not lsblk's shape.
[[nodiscard]] core::Result<DriveTable> discovered_table_from_lsblk(
    std::string_view lsblk_json, const std::string& sysfs_root);

/// The path of the drives.json in force: $QUILLMAR_DRIVES when set and not empty, else drives.json in the
/// application-data folder.
[[nodiscard]] std::string drives_json_path();

/// The current table: drives.json (when it exists and, in a root process, is owned by root and not writable by
/// others) over discovery (unless the file says "auto": false). Reloaded when the file or its modification time
/// changes, and discovery at most every two seconds. An entry of the file that cannot be used is left out alone and
/// listed in the table's refusals; a file that cannot be read as JSON, or is refused itself, leaves the discovered
/// table with one refusal naming the file. A table is built (lsblk run, devices opened and read) without the table's
/// lock held, so a slow device or lsblk holds up only the callers that need that new table.
[[nodiscard]] std::shared_ptr<const DriveTable> current_drive_table();

/// Receives the refusals of a table current_drive_table() has just built that it has not handed over before for
/// the same drives.json: each refusal once after every change of the file, so a table rebuilt for discovery
/// repeats none. Called without any lock of the table held, on the thread that asked for the table; never with an
/// empty list. An empty function (the default) receives nothing.
using DriveRefusalReporter = std::function<void(const std::vector<DriveRefusal>& refusals)>;
void set_drive_refusal_reporter(DriveRefusalReporter reporter);

/// Forgets the cached table, and which refusals were handed over, so the next call loads and reports afresh.
void reload_drive_table();

} // namespace quillmar::platform
