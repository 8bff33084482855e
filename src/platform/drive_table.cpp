// Building the drive table: lsblk's JSON and the sysfs attributes of each block device, and drives.json over them.
#include "platform/drive_table.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/unicode.h"
#include "core/windows_path.h"
#include "platform/file_handle.h"
#include "platform/partition_table.h"

namespace quillmar::platform {

namespace {

constexpr std::size_t max_lsblk_depth = 16;

struct TypeName {
    DriveType type;
    std::string_view text;
};

constexpr std::array<TypeName, 6> type_names { {
    { DriveType::Removable, "Removable" },
    { DriveType::Fixed, "Fixed" },
    { DriveType::Remote, "Remote" },
    { DriveType::CdRom, "CDROM" },
    { DriveType::RamDisk, "RamDisk" },
    { DriveType::Unknown, "Unknown" },
} };

std::optional<std::string> json_text(const core::Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

// lsblk prints numbers and flags as JSON values in newer versions and as texts in older ones.
std::optional<std::uint64_t> json_number(const core::Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end())
        return std::nullopt;
    if (member->is_number_unsigned())
        return member->get<std::uint64_t>();
    if (member->is_string()) {
        const std::string text = member->get<std::string>();
        if (text.empty() || text.size() > 19
            || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(text);
    }
    return std::nullopt;
}

bool json_flag(const core::Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end())
        return false;
    if (member->is_boolean())
        return member->get<bool>();
    if (member->is_string())
        return member->get<std::string>() == "1";
    if (member->is_number_unsigned())
        return member->get<std::uint64_t>() == 1;
    return false;
}

std::vector<std::string> mount_points(const core::Json& node)
{
    std::vector<std::string> points;
    if (auto single = json_text(node, "mountpoint"))
        points.push_back(*single);
    const auto many = node.find("mountpoints");
    if (many != node.end() && many->is_array())
        for (const auto& point : *many)
            if (point.is_string())
                points.push_back(point.get<std::string>());
    return points;
}

// A sysfs attribute's first line, trimmed; none when it cannot be read.
std::optional<std::string> sysfs_attribute(
    const std::string& sysfs_root, const std::string& kname, std::string_view attribute)
{
    if (kname.empty() || kname.find('/') != std::string::npos || kname == "." || kname == "..")
        return std::nullopt;
    std::ifstream file(fmt::format("{}/class/block/{}/{}", sysfs_root, kname, attribute));
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return std::string(core::trim_white_space(line));
}

std::optional<std::uint64_t> sysfs_number(
    const std::string& sysfs_root, const std::string& kname, std::string_view attribute)
{
    const auto text = sysfs_attribute(sysfs_root, kname, attribute);
    if (!text || text->empty() || text->size() > 19
        || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(*text);
}

// File-system types that hold other volumes rather than files.
bool is_container_fs(std::string_view fstype)
{
    static constexpr std::array<std::string_view, 6> containers { "swap", "LVM2_member", "crypto_LUKS",
        "linux_raid_member", "zfs_member", "bcache" };
    return std::find(containers.begin(), containers.end(), fstype) != containers.end();
}

std::string fs_name_of_lsblk(const std::string& fstype, const std::optional<std::string>& fsver)
{
    if (fstype == "ntfs" || fstype == "ntfs3")
        return "NTFS";
    if (fstype == "exfat")
        return "exFAT";
    if (fstype == "vfat" || fstype == "msdos")
        return fsver && *fsver == "FAT32" ? "FAT32" : "FAT";
    return fstype;
}

std::string bus_name(std::string transport)
{
    if (transport == "nvme")
        return "NVMe";
    return core::ascii_to_upper(transport);
}

struct LsblkNode {
    const core::Json* node;
    std::optional<std::size_t> disk_index; // into the discovered disk list
    std::size_t depth;
};

} // namespace

std::string_view drive_type_text(DriveType type)
{
    for (const auto& entry : type_names)
        if (entry.type == type)
            return entry.text;
    return "Unknown";
}

std::optional<DriveType> drive_type_from_text(std::string_view text)
{
    for (const auto& entry : type_names)
        if (core::equals_ascii_insensitive(entry.text, text))
            return entry.type;
    return std::nullopt;
}

const DriveEntry* DriveTable::find_letter(char letter) const
{
    const char wanted = core::ascii_upper(letter);
    for (const auto& drive : drives)
        if (drive.letter == wanted)
            return &drive;
    return nullptr;
}

const DiskEntry* DriveTable::find_disk(std::uint32_t number) const
{
    for (const auto& disk : disks)
        if (disk.number == number)
            return &disk;
    return nullptr;
}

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

core::Result<DriveTable> discovered_table_from_lsblk(std::string_view lsblk_json, const std::string& sysfs_root)
{
    const core::Json document = TRY(core::parse_json(lsblk_json));
    const auto devices = document.find("blockdevices");
    if (!document.is_object() || devices == document.end() || !devices->is_array())
        return core::fail(core::ErrorCode::InvalidJson, "lsblk output has no \"blockdevices\" array");

    DriveTable table;
    struct Volume {
        DriveEntry entry;
        std::optional<std::size_t> disk_index;
    };
    std::vector<Volume> volumes;
    // lsblk lists a volume under each device it is built on (a logical volume over two disks appears twice).
    std::map<std::string, std::size_t> volume_of_device;

    // Depth first in lsblk's order, with an explicit stack: the parent comes before its children.
    std::vector<LsblkNode> stack;
    for (auto it = devices->rbegin(); it != devices->rend(); ++it)
        stack.push_back(LsblkNode { &*it, std::nullopt, 0 });
    while (!stack.empty()) {
        const LsblkNode current = stack.back();
        stack.pop_back();
        const core::Json& node = *current.node;
        if (!node.is_object())
            continue;
        const std::string type = json_text(node, "type").value_or("");
        const std::string kname = json_text(node, "kname").value_or(json_text(node, "name").value_or(""));
        const std::string device = json_text(node, "path").value_or(kname.empty() ? "" : "/dev/" + kname);
        const std::uint64_t size = json_number(node, "size").value_or(0);
        std::optional<std::size_t> disk_index = current.disk_index;

        if (type == "disk" && !disk_index && size > 0) {
            DiskEntry disk;
            disk.number = static_cast<std::uint32_t>(table.disks.size());
            disk.device = device;
            disk.model = std::string(core::trim_white_space(json_text(node, "model").value_or("")));
            disk.bus_type = bus_name(json_text(node, "tran").value_or(""));
            disk.size_bytes = size;
            disk.is_removable
                = json_flag(node, "rm") || sysfs_number(sysfs_root, kname, "removable") == 1u || disk.bus_type == "USB";
            disk_index = table.disks.size();
            table.disks.push_back(disk);
        }

        const std::vector<std::string> points = mount_points(node);
        const bool holds_root = std::find(points.begin(), points.end(), "/") != points.end();
        const std::string fstype = json_text(node, "fstype").value_or("");
        const auto seen = volume_of_device.find(device);
        if (seen != volume_of_device.end()) {
            Volume& earlier = volumes[seen->second];
            if (earlier.disk_index != disk_index)
                earlier.entry.spans_several_disks = true;
        } else if (holds_root || (!fstype.empty() && !is_container_fs(fstype))) {
            volume_of_device.emplace(device, volumes.size());
            DriveEntry entry;
            entry.device = device;
            if (!points.empty())
                entry.mount_folder = holds_root ? std::string("/") : points.front();
            if (!fstype.empty())
                entry.fs_name = fs_name_of_lsblk(fstype, json_text(node, "fsver"));
            entry.label = json_text(node, "label").value_or("");
            entry.holds_root = holds_root;
            if (const auto partition = sysfs_number(sysfs_root, kname, "partition");
                partition && *partition <= UINT32_MAX)
                entry.partition_number = static_cast<std::uint32_t>(*partition);
            entry.start_offset_bytes = sysfs_number(sysfs_root, kname, "start").value_or(0) * 512;
            const bool removable = json_flag(node, "rm") || (disk_index && table.disks[*disk_index].is_removable);
            entry.drive_type = type == "rom" ? DriveType::CdRom : removable ? DriveType::Removable : DriveType::Fixed;
            volumes.push_back(Volume { std::move(entry), disk_index });
        }

        const auto children = node.find("children");
        if (children != node.end() && children->is_array() && current.depth < max_lsblk_depth)
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                stack.push_back(LsblkNode { &*it, disk_index, current.depth + 1 });
    }

    // The volume holding "/" is C:; the others follow from D: in lsblk order.
    char next_letter = 'D';
    for (auto& volume : volumes) {
        const auto disk_number
            = volume.disk_index ? std::optional<std::uint32_t>(table.disks[*volume.disk_index].number) : std::nullopt;
        // A volume spread over several disks starts at no one place on any of them.
        if (!volume.entry.spans_several_disks)
            volume.entry.disk_number = disk_number;
        else
            volume.entry.partition_number.reset();
        if (volume.entry.holds_root && !table.find_letter('C')) {
            volume.entry.letter = 'C';
            table.system_disk = disk_number; // the first disk the system lies on
        } else if (next_letter <= 'Z') {
            volume.entry.letter = next_letter++;
        } else {
            continue;
        }
        table.drives.push_back(std::move(volume.entry));
    }
    std::sort(table.drives.begin(), table.drives.end(),
        [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return table;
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
