// Query rows from the drive table.
#include "devices/system_queries.h"

#include "core/windows_path.h"
#include "platform/device_paths.h"
#include "platform/raw_device.h"

namespace quillmar::devices {

namespace {

// The device's own length; none when the letter's device cannot be opened.
std::optional<std::uint64_t> volume_size(char letter, const platform::DriveTable& table)
{
    const auto address = platform::resolve_volume_letter(letter, table);
    if (!address)
        return std::nullopt;
    // A device that cannot be opened costs only the size: the volume's row still appears, with
    // that field absent.
    const auto handle = platform::open_device_read_only(address->target);
    if (!handle)
        return std::nullopt;
    return handle->size_bytes();
}

// Either the table's flag or one of two mount folders is enough. A drive without a mount folder
// compares unequal to both texts, so no test for absence is needed.
bool is_system_partition(const platform::DriveEntry& drive)
{
    return drive.is_efi_system || drive.mount_folder == "/boot/efi" || drive.mount_folder == "/efi";
}

} // namespace

std::vector<PsVolume> query_volume_rows(const platform::DriveTable& table)
{
    std::vector<PsVolume> rows;
    for (const auto& drive : table.drives) {
        PsVolume row;
        row.drive_letter = std::string(1, drive.letter);
        // An empty label leaves the field absent, while the file system name is passed on even
        // when empty.
        if (!drive.label.empty())
            row.file_system_label = drive.label;
        row.file_system = drive.fs_name;
        // The device's own length: the size a file-information query reports for a block device is 0.
        row.size = volume_size(drive.letter, table);
        row.drive_type = std::string(platform::drive_type_text(drive.drive_type));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PsDisk> query_disk_rows(const platform::DriveTable& table)
{
    std::vector<PsDisk> rows;
    for (const auto& disk : table.disks) {
        PsDisk row;
        row.device_id = platform::disk_device_id_of(disk.number);
        if (!disk.model.empty())
            row.friendly_name = disk.model;
        // Taken from the table as it stands; unlike the volume query, this one opens no device.
        row.size = disk.size_bytes;
        if (!disk.bus_type.empty())
            row.bus_type = disk.bus_type;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PartInfo> query_system_partition_rows(const platform::DriveTable& table)
{
    std::vector<PartInfo> rows;
    // This must come before the loop. Two empty optionals compare equal, so without a system disk
    // the drives with no disk number would match, and reading their number would be undefined.
    if (!table.system_disk)
        return rows;
    for (const auto& drive : table.drives) {
        if (drive.disk_number != table.system_disk)
            continue;
        PartInfo row;
        row.drive_letter = std::string(1, drive.letter);
        row.is_boot = drive.holds_root;
        row.is_system = is_system_partition(drive);
        row.disk_number = *drive.disk_number;
        // The system test alone decides the type: a drive that holds the root and is no system
        // partition gives "Basic", with is_boot true.
        row.type = is_system_partition(drive) ? "System" : "Basic";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<LetterPartition> query_letter_partition(const platform::DriveTable& table, char letter)
{
    const platform::DriveEntry* drive = table.find_letter(letter);
    // Both numbers are required: a letter registered for a whole disk, with a disk number but no
    // partition number, gives none.
    if (!drive || !drive->disk_number || !drive->partition_number)
        return std::nullopt;
    LetterPartition answer;
    answer.disk_number = *drive->disk_number;
    answer.partition_number = *drive->partition_number;
    const platform::DiskEntry* disk = table.find_disk(*drive->disk_number);
    // A disk missing from the table and one with an empty bus type both give "Unknown";
    // query_disk_rows leaves the field absent instead.
    answer.bus_type = disk && !disk->bus_type.empty() ? disk->bus_type : "Unknown";
    answer.is_boot = drive->holds_root;
    answer.is_system = is_system_partition(*drive);
    answer.type = answer.is_system ? "System" : "Basic";
    return answer;
}

} // namespace quillmar::devices
