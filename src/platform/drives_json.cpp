// drives.json: the drives and disk images the user registers by hand, read from its text and laid over the
// discovered table.
#include "platform/drives_json.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/unicode.h"
#include "core/windows_path.h"
#include "platform/file_handle.h"
#include "platform/partition_table.h"
#include "platform/raw_device.h"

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

// What is wrong with an entry, said without the entry's name: its refusal carries that.
auto invalid(std::string message)
{
    return core::fail(core::ErrorCode::InvalidJson, std::move(message));
}

core::Result<char> read_letter(const core::Json& value)
{
    if (!value.is_string())
        return invalid("a letter must be a text");
    std::string text = value.get<std::string>();
    if (text.size() == 2 && text[1] == ':')
        text.pop_back();
    if (text.size() != 1 || !core::is_ascii_letter(text[0]))
        return invalid(fmt::format("\"{}\" is no drive letter", text));
    return core::ascii_upper(text[0]);
}

template <typename T> core::Result<std::optional<T>> optional_member(const core::Json& object, const char* key)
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
    return invalid(fmt::format("\"{}\" has the wrong type", key));
}

// The entry's own words for what it is, whatever else is wrong with it, so that the user finds it in the file.
std::string member_text(const core::Json& item, const char* key)
{
    if (!item.is_object())
        return {};
    const auto member = item.find(key);
    if (member == item.end())
        return {};
    if (member->is_string())
        return member->get<std::string>();
    if (member->is_number_unsigned())
        return std::to_string(member->get<std::uint64_t>());
    return {};
}

std::string named_with(std::string name, const std::vector<std::string>& parts, std::string_view separator)
{
    std::string said;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (!said.empty())
            said += separator;
        said += part;
    }
    return said.empty() ? name : fmt::format("{} ({})", name, said);
}

std::string drive_entry_name(const core::Json& item, std::size_t index)
{
    std::string letter = member_text(item, "letter");
    if (!letter.empty() && letter.back() != ':')
        letter += ':';
    return named_with(fmt::format("drives.json drives[{}]", index), { letter, member_text(item, "device") }, " ");
}

std::string disk_entry_name(const core::Json& item, std::size_t index)
{
    const std::string number = member_text(item, "number");
    return named_with(fmt::format("drives.json disks[{}]", index),
        { number.empty() ? number : "disk " + number, member_text(item, "device") }, ", ");
}

core::Result<ConfiguredDrive> read_drive(const core::Json& item)
{
    if (!item.is_object())
        return invalid("must be an object");
    const auto letter = item.find("letter");
    if (letter == item.end())
        return invalid("needs a \"letter\"");
    ConfiguredDrive drive;
    drive.entry.letter = TRY(read_letter(*letter));
    const auto device = TRY(optional_member<std::string>(item, "device"));
    if (!device || device->empty())
        return invalid("\"device\" is required");
    drive.entry.device = *device;
    drive.entry.mount_folder = TRY(optional_member<std::string>(item, "mount"));
    if (const auto type = TRY(optional_member<std::string>(item, "type"))) {
        const auto parsed = drive_type_from_text(*type);
        if (!parsed)
            return invalid(fmt::format("unknown type {}", *type));
        drive.entry.drive_type = *parsed;
    }
    drive.entry.fs_name = TRY(optional_member<std::string>(item, "fs"));
    drive.entry.label = TRY(optional_member<std::string>(item, "label")).value_or("");
    drive.entry.disk_number = TRY(optional_member<std::uint32_t>(item, "disk"));
    drive.entry.partition_number = TRY(optional_member<std::uint32_t>(item, "partition"));
    const auto offset = TRY(optional_member<std::uint64_t>(item, "offset"));
    drive.entry.window_length_bytes = TRY(optional_member<std::uint64_t>(item, "length"));
    drive.entry.window_start_bytes = offset.value_or(0);
    drive.entry.start_offset_bytes = offset.value_or(0);
    drive.entry.holds_root = TRY(optional_member<bool>(item, "system")).value_or(false);
    return drive;
}

// A letter that is no drive letter costs only its own place: the disk's other letters keep theirs, since each
// names the partition at its position.
core::Result<ConfiguredDisk> read_disk(
    const core::Json& item, const std::string& name, std::vector<DriveRefusal>& refusals)
{
    if (!item.is_object())
        return invalid("must be an object");
    ConfiguredDisk disk;
    const auto number = TRY(optional_member<std::uint32_t>(item, "number"));
    const auto device = TRY(optional_member<std::string>(item, "device"));
    if (!number || !device || device->empty())
        return invalid("\"number\" and \"device\" are required");
    disk.entry.number = *number;
    disk.entry.device = *device;
    disk.entry.model = TRY(optional_member<std::string>(item, "model")).value_or("Disk image");
    disk.entry.bus_type = TRY(optional_member<std::string>(item, "bus")).value_or("");
    disk.entry.is_removable = TRY(optional_member<bool>(item, "removable"))
                                  .value_or(core::equals_ascii_insensitive(disk.entry.bus_type, "USB"));
    const auto letters = item.find("letters");
    if (letters == item.end() || letters->is_null())
        return disk;
    if (!letters->is_array())
        return invalid("\"letters\" must be a list");
    for (std::size_t i = 0; i < letters->size(); ++i) {
        const auto letter = read_letter((*letters)[i]);
        if (!letter) {
            refusals.push_back({ fmt::format("{} letters[{}]", name, i), letter.error().message });
            continue;
        }
        disk.letters.push_back({ *letter, i });
    }
    return disk;
}

// The list under a key, or null when there is none; a value that is no list is refused.
const core::Json* list_member(const core::Json& document, const char* key, std::vector<DriveRefusal>& refusals)
{
    const auto member = document.find(key);
    if (member == document.end() || member->is_null())
        return nullptr;
    if (member->is_array())
        return &*member;
    refusals.push_back({ fmt::format("drives.json {}", key), "must be a list" });
    return nullptr;
}

} // namespace

core::Result<DrivesConfig> parse_drives_json(std::string_view json_text)
{
    const core::Json document = TRY(core::parse_json(json_text));
    if (!document.is_object())
        return core::fail(core::ErrorCode::InvalidJson, "drives.json must hold an object");
    DrivesConfig config;
    if (const auto automatic = optional_member<bool>(document, "auto"))
        config.auto_discovery = automatic->value_or(true);
    else
        config.refusals.push_back({ "drives.json auto", automatic.error().message + "; discovery stays on" });
    if (const auto system_disk = optional_member<std::uint32_t>(document, "system_disk"))
        config.system_disk = *system_disk;
    else
        config.refusals.push_back({ "drives.json system_disk", system_disk.error().message + "; ignored" });

    // Each letter names one volume: the first claim keeps it, in the order drives, then the disks' letters. A later
    // claim is refused; true when the claim holds.
    std::map<char, std::string> claimed_by;
    const auto claim_letter = [&](const std::string& name, char letter) {
        const auto [holder, is_new] = claimed_by.emplace(letter, name);
        if (!is_new)
            config.refusals.push_back(
                { name, fmt::format("letter {} is given to {} already", letter, holder->second) });
        return is_new;
    };

    if (const core::Json* drives = list_member(document, "drives", config.refusals)) {
        for (std::size_t i = 0; i < drives->size(); ++i) {
            const core::Json& item = (*drives)[i];
            std::string name = drive_entry_name(item, i);
            auto drive = read_drive(item);
            if (!drive) {
                config.refusals.push_back({ std::move(name), drive.error().message });
                continue;
            }
            if (!claim_letter(name, drive->entry.letter))
                continue;
            drive->entry_name = std::move(name);
            config.drives.push_back(std::move(*drive));
        }
    }

    if (const core::Json* disks = list_member(document, "disks", config.refusals)) {
        for (std::size_t i = 0; i < disks->size(); ++i) {
            const core::Json& item = (*disks)[i];
            std::string name = disk_entry_name(item, i);
            auto disk = read_disk(item, name, config.refusals);
            if (!disk) {
                config.refusals.push_back({ std::move(name), disk.error().message });
                continue;
            }
            std::vector<PartitionLetter> claimed;
            for (const auto& letter : disk->letters)
                if (claim_letter(fmt::format("{} letter {}", name, letter.letter), letter.letter))
                    claimed.push_back(letter);
            disk->letters = std::move(claimed);
            disk->entry_name = std::move(name);
            config.disks.push_back(std::move(*disk));
        }
    }
    return config;
}

DriveTable merge_drives(const DrivesConfig& config, DriveTable discovered)
{
    DriveTable table = config.auto_discovery ? std::move(discovered) : DriveTable {};
    table.refusals.insert(table.refusals.end(), config.refusals.begin(), config.refusals.end());
    std::vector<ConfiguredDrive> explicit_drives;

    // An image that cannot be opened has no size or partitions to give: it is left out with its letters.
    struct OpenedDisk {
        const ConfiguredDisk* configured;
        FileHandle image;
    };
    std::vector<OpenedDisk> opened;
    for (const auto& configured : config.disks) {
        auto image = FileHandle::open_read_only(configured.entry.device);
        if (!image) {
            table.refusals.push_back({ configured.entry_name, image.error().message });
            continue;
        }
        opened.push_back({ &configured, std::move(*image) });
    }

    // A discovered disk whose number an explicit disk takes moves to a free number, with its volumes, so that no
    // volume claims to lie on a disk it is not on.
    std::uint32_t next_free = 0;
    for (const auto& disk : table.disks)
        next_free = std::max(next_free, disk.number + 1);
    for (const auto& explicit_disk : opened)
        next_free = std::max(next_free, explicit_disk.configured->entry.number + 1);
    for (const auto& explicit_disk : opened) {
        const DiskEntry& taking = explicit_disk.configured->entry;
        for (auto& disk : table.disks) {
            if (disk.number != taking.number || disk.device == taking.device)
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

    for (auto& [configured, image] : opened) {
        DiskEntry disk = configured->entry;
        disk.size_bytes = image.size_bytes();
        std::erase_if(
            table.disks, [&](const DiskEntry& d) { return d.number == disk.number || d.device == disk.device; });
        table.disks.push_back(disk);
        if (configured->letters.empty())
            continue;
        const auto partitions = read_partition_table(image);
        for (const auto& claim : configured->letters) {
            const std::string name = fmt::format("{} letter {}", configured->entry_name, claim.letter);
            if (!partitions) {
                table.refusals.push_back(
                    { name, fmt::format("the partition table cannot be read: {}", partitions.error().message) });
                continue;
            }
            if (claim.partition_index >= partitions->size()) {
                table.refusals.push_back({ name,
                    fmt::format("names partition {} in table order, but the image has {}", claim.partition_index + 1,
                        partitions->size()) });
                continue;
            }
            const DiskPartition& partition = (*partitions)[claim.partition_index];
            DriveEntry entry;
            entry.letter = claim.letter;
            entry.device = disk.device;
            entry.drive_type = disk.is_removable ? DriveType::Removable : DriveType::Fixed;
            entry.disk_number = disk.number;
            entry.partition_number = partition.number;
            entry.start_offset_bytes = partition.start_bytes;
            entry.window_start_bytes = partition.start_bytes;
            entry.window_length_bytes = partition.length_bytes;
            entry.is_efi_system = partition.is_efi_system;
            explicit_drives.push_back({ std::move(entry), name });
        }
    }
    explicit_drives.insert(explicit_drives.end(), config.drives.begin(), config.drives.end());

    // A volume lies in an image file or on a block device, inside it: a drive whose device opens as anything else
    // (a folder, a character device, a FIFO, which is never waited on) or whose window does not fit is left out with
    // the reason. A drive without a file-system name gets the one its boot sector gives, as the system would report
    // for a mounted volume. A device this process may not open stays: the privileged service opens it for the
    // scans, with the same checks.
    std::vector<DriveEntry> usable_drives;
    for (auto& [entry, name] : explicit_drives) {
        auto volume
            = open_device_read_only(DeviceTarget { entry.device, entry.window_start_bytes, entry.window_length_bytes });
        if (!volume && volume.error().code != core::ErrorCode::AccessDenied) {
            table.refusals.push_back({ name, volume.error().message });
            continue;
        }
        if (volume && !entry.fs_name)
            entry.fs_name = sniff_fs_name(*volume);
        usable_drives.push_back(std::move(entry));
    }

    std::erase_if(table.drives, [&](const DriveEntry& d) {
        return std::any_of(usable_drives.begin(), usable_drives.end(), [&](const DriveEntry& e) {
            return e.letter == d.letter
                || (e.device == d.device && e.window_start_bytes == d.window_start_bytes
                    && e.window_length_bytes == d.window_length_bytes);
        });
    });
    for (auto& entry : usable_drives)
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
