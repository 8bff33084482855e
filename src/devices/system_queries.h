// What the system says about its volumes, disks and partitions, in the rows the query reader gives: answered
// from the drive table (lsblk, sysfs and drives.json) instead of a child process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/query_rows.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

/// One row per lettered volume, in letter order: its letter, label (absent when empty), file-system name, size
/// (the device length; absent when the device cannot be opened) and drive type text.
[[nodiscard]] std::vector<PsVolume> query_volume_rows(const platform::DriveTable& table);

/// One row per physical disk, in number order: "\\.\PHYSICALDRIVE{n}", its model (absent when empty), size and
/// bus type (absent when unknown).
[[nodiscard]] std::vector<PsDisk> query_disk_rows(const platform::DriveTable& table);

/// One row per lettered partition on the system disk (none when the system disk is unknown): IsBoot for the
/// volume holding "/", IsSystem and Type "System" for an EFI system partition (or one mounted at /boot/efi),
/// Type "Basic" otherwise.
[[nodiscard]] std::vector<PartInfo> query_system_partition_rows(const platform::DriveTable& table);

/// The partition behind one drive letter, as the per-letter partition query answers it.
struct LetterPartition {
    std::uint32_t disk_number { 0 };
    std::uint32_t partition_number { 0 };
    std::string bus_type;
    bool is_boot { false };
    bool is_system { false };
    std::string type; ///< "System" or "Basic"
};

/// None when the letter is unknown or its volume is no partition of a known disk (a whole-disk volume, a
/// logical volume, an image file of its own).
[[nodiscard]] std::optional<LetterPartition> query_letter_partition(const platform::DriveTable& table, char letter);

} // namespace quillmar::devices
