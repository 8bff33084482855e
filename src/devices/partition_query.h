// The partitions of one physical disk, answered as the system's partition query does: a JSON array of objects with
// "PartitionNumber", "DriveLetter", "FileSystem" and "Size".
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

/// The disk's partition table, read from its device (an image file or a block device) in table order, as compact
/// JSON: [{"PartitionNumber":1,"DriveLetter":"F","FileSystem":"FAT32","Size":46137344},...]. A partition's letter
/// and file-system name come from the table's volume on that disk with the same partition number (else the same
/// start); both are null when it has none. "[]" for a disk without a partition table. NotFound when the table has
/// no such disk; the open or read error of its device.
[[nodiscard]] core::Result<std::string> query_disk_partitions(
    const platform::DriveTable& table, std::uint32_t disk_number);

} // namespace quillmar::devices
