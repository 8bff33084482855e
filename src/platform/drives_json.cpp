// drives.json: the drives and disk images the user registers by hand, read from its text and laid over the
// discovered table.
#include "platform/drives_json.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/unicode.h"
#include "core/windows_path.h"
#include "platform/file_handle.h"
#include "platform/partition_table.h"

namespace quillmar::platform {

// The name the system would report for a mounted volume: the one its boot sector gives.
static std::optional<std::string> sniff_fs_name(RandomAccessReader& volume)
{
    std::array<std::uint8_t, 512> sector {};
    auto got = volume.read_at(0, sector);
    if (!got || *got < 90)
        return std::nullopt;
    const auto field = [&](std::size_t offset) {
        return std::string_view(reinterpret_cast<const char*>(sector.data()) + offset, 8);
    };
    if (field(3) == "NTFS    ")
        return "NTFS";
    if (field(3) == "EXFAT   ")
        return "exFAT";
    if (field(82) == "FAT32   ")
        return "FAT32";
    if (field(54) == "FAT16   " || field(54) == "FAT12   " || field(54) == "FAT     ")
        return "FAT";
    return std::nullopt;
}

namespace {

core::Result<char> read_letter(const core::Json& value, std::string_view where)
{
    if (!value.is_string())
        return core::fail(core::ErrorCode::InvalidJson, fmt::format("{}: letter must be a text", where));
    std::string text = value.get<std::string>();
    if (text.size() == 2 && text[1] == ':')
        text.pop_back();
    if (text.size() != 1 || !core::is_ascii_letter(text[0]))
        return core::fail(core::ErrorCode::InvalidJson, fmt::format("{}: \"{}\" is no drive letter", where, text));
    return core::ascii_upper(text[0]);
}

template <typename T>
core::Result<std::optional<T>> optional_member(const core::Json& object, const char* key, std::string_view where)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::optional<T> {};
    if constexpr (std::is_same_v<T, std::string>) {
        if (member->is_string())
            return std::optional<T> { member->get<std::string>() };
    } else if constexpr (std::is_same_v<T, bool>) {
        if (member->is_boolean())
            return std::optional<T> { member->get<bool>() };
    } else {
        if (member->is_number_unsigned() && member->get<std::uint64_t>() <= std::numeric_limits<T>::max())
            return std::optional<T> { static_cast<T>(member->get<std::uint64_t>()) };
    }
    return core::fail(core::ErrorCode::InvalidJson, fmt::format("{}: \"{}\" has the wrong type", where, key));
}

} // namespace

core::Result<DrivesConfig> parse_drives_json(std::string_view json_text)
{
    const core::Json document = TRY(core::parse_json(json_text));
    if (!document.is_object())
        return core::fail(core::ErrorCode::InvalidJson, "drives.json must hold an object");
    DrivesConfig config;
    config.auto_discovery = TRY(optional_member<bool>(document, "auto", "drives.json")).value_or(true);
    config.system_disk = TRY(optional_member<std::uint32_t>(document, "system_disk", "drives.json"));

    const auto disks = document.find("disks");
    if (disks != document.end() && !disks->is_null()) {
        if (!disks->is_array())
            return core::fail(core::ErrorCode::InvalidJson, "drives.json: \"disks\" must be a list");
        for (std::size_t i = 0; i < disks->size(); ++i) {
            const core::Json& item = (*disks)[i];
            const std::string where = fmt::format("drives.json disk {}", i);
            if (!item.is_object())
                return core::fail(core::ErrorCode::InvalidJson, where + ": must be an object");
            ConfiguredDisk disk;
            const auto number = TRY(optional_member<std::uint32_t>(item, "number", where));
            const auto device = TRY(optional_member<std::string>(item, "device", where));
            if (!number || !device || device->empty())
                return core::fail(core::ErrorCode::InvalidJson, where + ": \"number\" and \"device\" are required");
            disk.entry.number = *number;
            disk.entry.device = *device;
            disk.entry.model = TRY(optional_member<std::string>(item, "model", where)).value_or("Disk image");
            disk.entry.bus_type = TRY(optional_member<std::string>(item, "bus", where)).value_or("");
            disk.entry.is_removable = TRY(optional_member<bool>(item, "removable", where))
                                          .value_or(core::equals_ascii_insensitive(disk.entry.bus_type, "USB"));
            const auto letters = item.find("letters");
            if (letters != item.end() && !letters->is_null()) {
                if (!letters->is_array())
                    return core::fail(core::ErrorCode::InvalidJson, where + ": \"letters\" must be a list");
                for (const auto& letter : *letters) {
                    const char read = TRY(read_letter(letter, where));
                    disk.letters.push_back(read);
                }
            }
            config.disks.push_back(std::move(disk));
        }
    }

    const auto drives = document.find("drives");
    if (drives != document.end() && !drives->is_null()) {
        if (!drives->is_array())
            return core::fail(core::ErrorCode::InvalidJson, "drives.json: \"drives\" must be a list");
        for (std::size_t i = 0; i < drives->size(); ++i) {
            const core::Json& item = (*drives)[i];
            const std::string where = fmt::format("drives.json drive {}", i);
            if (!item.is_object() || !item.contains("letter"))
                return core::fail(core::ErrorCode::InvalidJson, where + ": needs a \"letter\"");
            ConfiguredDrive drive;
            drive.entry.letter = TRY(read_letter(item["letter"], where));
            const auto device = TRY(optional_member<std::string>(item, "device", where));
            if (!device || device->empty())
                return core::fail(core::ErrorCode::InvalidJson, where + ": \"device\" is required");
            drive.entry.device = *device;
            drive.entry.mount_folder = TRY(optional_member<std::string>(item, "mount", where));
            if (const auto type = TRY(optional_member<std::string>(item, "type", where))) {
                const auto parsed = drive_type_from_text(*type);
                if (!parsed)
                    return core::fail(core::ErrorCode::InvalidJson, fmt::format("{}: unknown type {}", where, *type));
                drive.entry.drive_type = *parsed;
            }
            drive.entry.fs_name = TRY(optional_member<std::string>(item, "fs", where));
            drive.entry.label = TRY(optional_member<std::string>(item, "label", where)).value_or("");
            drive.entry.disk_number = TRY(optional_member<std::uint32_t>(item, "disk", where));
            drive.entry.partition_number = TRY(optional_member<std::uint32_t>(item, "partition", where));
            const auto offset = TRY(optional_member<std::uint64_t>(item, "offset", where));
            drive.entry.window_length_bytes = TRY(optional_member<std::uint64_t>(item, "length", where));
            drive.entry.window_start_bytes = offset.value_or(0);
            drive.entry.start_offset_bytes = offset.value_or(0);
            drive.entry.holds_root = TRY(optional_member<bool>(item, "system", where)).value_or(false);
            config.drives.push_back(std::move(drive));
        }
    }

    std::set<char> letters;
    for (const auto& drive : config.drives)
        if (!letters.insert(drive.entry.letter).second)
            return core::fail(
                core::ErrorCode::InvalidJson, fmt::format("drives.json: letter {} is given twice", drive.entry.letter));
    for (const auto& disk : config.disks)
        for (char letter : disk.letters)
            if (!letters.insert(letter).second)
                return core::fail(
                    core::ErrorCode::InvalidJson, fmt::format("drives.json: letter {} is given twice", letter));
    return config;
}

core::Result<DriveTable> merge_drives(const DrivesConfig& config, DriveTable discovered)
{
    DriveTable table = config.auto_discovery ? std::move(discovered) : DriveTable {};
    std::vector<DriveEntry> explicit_drives;

    // A discovered disk whose number an explicit disk takes moves to a free number, with its volumes, so that no
    // volume claims to lie on a disk it is not on.
    std::uint32_t next_free = 0;
    for (const auto& disk : table.disks)
        next_free = std::max(next_free, disk.number + 1);
    for (const auto& configured : config.disks)
        next_free = std::max(next_free, configured.entry.number + 1);
    for (const auto& configured : config.disks) {
        for (auto& disk : table.disks) {
            if (disk.number != configured.entry.number || disk.device == configured.entry.device)
                continue;
            const std::uint32_t moved_from = disk.number;
            disk.number = next_free++;
            for (auto& drive : table.drives)
                if (drive.disk_number == moved_from)
                    drive.disk_number = disk.number;
            if (table.system_disk == moved_from)
                table.system_disk = disk.number;
        }
    }

    for (const auto& configured : config.disks) {
        const std::string where = fmt::format("disk {} ({})", configured.entry.number, configured.entry.device);
        auto image = FileHandle::open_read_only(configured.entry.device);
        if (!image)
            return core::fail(image.error().code, fmt::format("{}: {}", where, image.error().message));
        DiskEntry disk = configured.entry;
        disk.size_bytes = image->size_bytes();
        std::erase_if(
            table.disks, [&](const DiskEntry& d) { return d.number == disk.number || d.device == disk.device; });
        table.disks.push_back(disk);
        if (configured.letters.empty())
            continue;
        const auto partitions = TRY(read_partition_table(*image));
        if (configured.letters.size() > partitions.size())
            return core::fail(core::ErrorCode::InvalidArgument,
                fmt::format("{}: {} letters for {} partitions", where, configured.letters.size(), partitions.size()));
        for (std::size_t i = 0; i < configured.letters.size(); ++i) {
            DriveEntry entry;
            entry.letter = configured.letters[i];
            entry.device = disk.device;
            entry.drive_type = disk.is_removable ? DriveType::Removable : DriveType::Fixed;
            entry.disk_number = disk.number;
            entry.partition_number = partitions[i].number;
            entry.start_offset_bytes = partitions[i].start_bytes;
            entry.window_start_bytes = partitions[i].start_bytes;
            entry.window_length_bytes = partitions[i].length_bytes;
            entry.is_efi_system = partitions[i].is_efi_system;
            explicit_drives.push_back(std::move(entry));
        }
    }
    for (const auto& configured : config.drives)
        explicit_drives.push_back(configured.entry);

    for (auto& entry : explicit_drives) {
        if (entry.fs_name)
            continue;
        // What the system would report for a mounted volume: the name its boot sector gives.
        auto volume = FileHandle::open_read_only(entry.device);
        if (!volume)
            continue;
        const std::uint64_t start = entry.window_start_bytes;
        const std::uint64_t length
            = entry.window_length_bytes.value_or(volume->size_bytes() > start ? volume->size_bytes() - start : 0);
        if (volume->restrict_to(start, length))
            entry.fs_name = sniff_fs_name(*volume);
    }

    std::erase_if(table.drives, [&](const DriveEntry& d) {
        return std::any_of(explicit_drives.begin(), explicit_drives.end(), [&](const DriveEntry& e) {
            return e.letter == d.letter
                || (e.device == d.device && e.window_start_bytes == d.window_start_bytes
                    && e.window_length_bytes == d.window_length_bytes);
        });
    });
    for (auto& entry : explicit_drives)
        table.drives.push_back(std::move(entry));
    std::sort(table.drives.begin(), table.drives.end(),
        [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    std::sort(table.disks.begin(), table.disks.end(),
        [](const DiskEntry& a, const DiskEntry& b) { return a.number < b.number; });
    if (config.system_disk)
        table.system_disk = config.system_disk;
    else if (!config.auto_discovery)
        table.system_disk.reset();
    // An explicit drive marked as the system volume names the system disk when the file does not.
    if (!table.system_disk)
        for (const auto& drive : table.drives)
            if (drive.holds_root && drive.disk_number)
                table.system_disk = drive.disk_number;
    return table;
}

} // namespace quillmar::platform
