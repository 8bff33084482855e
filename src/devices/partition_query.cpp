// The partition query from the drive table and the disk's own partition table.
#include "devices/partition_query.h"

#include <fmt/format.h>

#include "core/json_writer.h"
#include "platform/file_handle.h"
#include "platform/partition_table.h"

namespace quillmar::devices {

namespace {

// Describes a disk's partitions as JSON by joining the partition table read from its device with
// the drives listed for that disk. query_disk_partitions calls volume_of_partition for each
// partition. A drive with the same partition number is returned at once, while the first one with
// the same start is only remembered, so a number match later in the list still wins. The pointer
// returned refers into the table and lasts no longer than the table's drives.
const platform::DriveEntry* volume_of_partition(
    const platform::DriveTable& table, std::uint32_t disk_number, const platform::DiskPartition& partition)
{
    const platform::DriveEntry* same_start = nullptr;
    for (const auto& drive : table.drives) {
        if (drive.disk_number != disk_number)
            continue;
        if (drive.partition_number == partition.number)
            return &drive;
        if (!same_start && drive.start_offset_bytes == partition.start_bytes)
            same_start = &drive;
    }
    return same_start;
}

} // namespace

core::Result<std::string> query_disk_partitions(const platform::DriveTable& table, std::uint32_t disk_number)
{
    const platform::DiskEntry* disk = table.find_disk(disk_number);
    if (!disk)
        return core::fail(core::ErrorCode::NotFound, fmt::format("no physical drive {}", disk_number));
    // Both TRY steps leave before any JSON is written, so an error never comes with a partial
    // array.
    platform::FileHandle device = TRY(platform::FileHandle::open_read_only(disk->device));
    const std::vector<platform::DiskPartition> partitions = TRY(platform::read_partition_table(device));

    // The writer fills this string, which is complete only after end_array.
    std::string answer;
    core::JsonWriter json(answer);
    json.begin_array();
    for (const auto& partition : partitions) {
        const platform::DriveEntry* volume = volume_of_partition(table, disk_number, partition);
        json.begin_object();
        json.unsigned_field("PartitionNumber", partition.number);
        // A partition without a drive keeps both keys, written as null, so every object has the
        // same four fields.
        json.optional_string_field("DriveLetter",
            volume ? std::optional<std::string>(std::string(1, volume->letter)) : std::nullopt,
            core::WhenAbsent::WriteNull);
        json.optional_string_field("FileSystem", volume ? volume->fs_name : std::nullopt, core::WhenAbsent::WriteNull);
        json.unsigned_field("Size", partition.length_bytes);
        json.end_object();
    }
    json.end_array();
    return answer;
}

} // namespace quillmar::devices
