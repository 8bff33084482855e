// Letters to physical-disk sources, with the system disk refused unless allowed.
#include "devices/physical_source.h"

#include <mutex>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/disk_extent.h"
#include "devices/system_queries.h"
#include "foundation/log.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

namespace {

// Turns a drive letter into the path of a disk or volume to read. resolve_physical_source looks
// the letter up in the drive table, then asks identify_drive_fs, and falls back on the volume's
// own path when both give nothing. The two disk routes compare the disk with system_disk_of and
// may answer with a refusal instead of a path.
constexpr std::string_view log_target = "vesko_lib::datasource::windows";
constexpr auto extent_limit = std::chrono::milliseconds(3000);

// This text takes the place of the path in the result, so a caller must look for the marker before
// opening it.
std::string blocked(std::uint32_t disk)
{
    return fmt::format("{}{}", blocked_system_disk_marker, disk);
}

std::optional<std::uint32_t> system_disk_of(const std::shared_ptr<const platform::DriveTable>& table)
{
    if (table->system_disk)
        return table->system_disk;
    // Warn once per table, not on every letter resolved against it.
    static std::mutex mutex;
    // Compared by address only and never dereferenced, since it does not keep the table alive.
    static const platform::DriveTable* warned = nullptr;
    std::lock_guard lock(mutex);
    if (warned != table.get()) {
        warned = table.get();
        foundation::log_warn(log_target, "System disk unknown: no source is protected as the system disk");
    }
    return std::nullopt;
}

// The partition of the disk that starts where the volume does.
std::optional<std::uint32_t> partition_at(
    const platform::DriveTable& table, std::uint32_t disk, std::uint64_t start_bytes)
{
    for (const auto& drive : table.drives)
        if (drive.disk_number == disk && drive.partition_number && drive.start_offset_bytes == start_bytes)
            return drive.partition_number;
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> system_disk_number()
{
    return system_disk_of(platform::current_drive_table());
}

PhysicalSource resolve_physical_source(char letter, bool allow_system)
{
    // The test for 'C' below and the device paths rely on the upper-case letter.
    const char upper = core::ascii_upper(letter);
    const auto table = platform::current_drive_table();
    if (const auto partition = query_letter_partition(*table, upper)) {
        const std::string type = core::to_lower_full(partition->type);
        const auto system_disk = system_disk_of(table);
        // Lying on the system disk is not enough here: a "basic" D without boot or system flags
        // resolves, while a "basic" C is refused. With no system disk known, nothing is refused.
        const bool is_protected = system_disk && *system_disk == partition->disk_number
            && (partition->is_boot || partition->is_system || type == "system" || (type == "basic" && upper == 'C'));
        if (is_protected && !allow_system)
            return PhysicalSource { blocked(partition->disk_number), std::nullopt };
        return PhysicalSource { platform::physical_drive_path_of(partition->disk_number), partition->partition_number };
    }

    const DiskExtentAnswer extent = identify_drive_fs(upper, extent_limit);
    if (!extent)
        return PhysicalSource { platform::volume_device_path_of(upper), 1 };
    const auto system_disk = system_disk_of(table);
    // Stricter than above: the extent carries no partition type or flags, so any volume on the
    // system disk is refused.
    if (!allow_system && system_disk && *system_disk == extent->disk_number)
        return PhysicalSource { blocked(extent->disk_number), std::nullopt };
    // The partition stays empty when no numbered drive of the table starts at this offset.
    return PhysicalSource { platform::physical_drive_path_of(extent->disk_number),
        partition_at(*table, extent->disk_number, extent->starting_offset_bytes) };
}

} // namespace quillmar::devices
