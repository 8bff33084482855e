// Building the discovered drive table: lsblk's JSON and the sysfs attributes of each block device.
#include "platform/drive_table.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/unicode.h"
#include "core/windows_path.h"

namespace quillmar::platform {

namespace {

// Turns lsblk's device tree into a DriveTable in two passes. The first walks the tree depth first,
// numbering disks and collecting volumes, each with the index of the disk it was found under, and
// reads sysfs for what lsblk does not give. The second hands out letters, which has to wait until
// the walk has shown which volumes span several disks. The small readers above it turn absent or
// malformed values into "none", so one odd attribute costs a field and not the table. This
// constant bounds the walk: nodes at depth 16 are still read, their children are not.
constexpr std::size_t max_lsblk_depth = 16;

struct TypeName {
    DriveType type;
    std::string_view text;
};

// Read in both directions, by drive_type_text and drive_type_from_text, so a text written by one
// is understood by the other.
constexpr std::array<TypeName, 6> type_names { {
    { DriveType::Removable, "Removable" },
    { DriveType::Fixed, "Fixed" },
    { DriveType::Remote, "Remote" },
    { DriveType::CdRom, "CDROM" },
    { DriveType::RamDisk, "RamDisk" },
    { DriveType::Unknown, "Unknown" },
} };

// A null counts as absent: an unmounted device with "mountpoint": null yields none, not an empty
// text.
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
    // A negative or fractional number fails this test and the text test below, and so ends as
    // none.
    if (member->is_number_unsigned())
        return member->get<std::uint64_t>();
    if (member->is_string()) {
        const std::string text = member->get<std::string>();
        // Nineteen digits are at most 9999999999999999999, which fits in 64 bits; a twentieth
        // could make std::stoull throw. The digit check also keeps out signs and spaces, which
        // stoull would accept.
        if (text.empty() || text.size() > 19
            || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(text);
    }
    return std::nullopt;
}

// True for true, 1 or "1"; an absent member, null or any other value is false.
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

// Accepts both the single "mountpoint" and the list "mountpoints". The single one goes first, and
// the order matters: a volume not mounted at "/" takes the first point as its mount folder.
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
    // The name must be a single path component, or the path built below would leave class/block.
    if (kname.empty() || kname.find('/') != std::string::npos || kname == "." || kname == "..")
        return std::nullopt;
    std::ifstream file(fmt::format("{}/class/block/{}/{}", sysfs_root, kname, attribute));
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return std::string(core::trim_white_space(line));
}

// Same limits as json_number: one to nineteen digits, anything else is none.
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

// Names outside these few pass through unchanged, so "ext4" stays "ext4". For vfat the version
// decides: "FAT32" keeps its name, while "FAT16" or no version gives "FAT".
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

// Upper case, so "usb" becomes "USB", the spelling the removable test in the walk compares with.
std::string bus_name(std::string transport)
{
    if (transport == "nvme")
        return "NVMe";
    return core::ascii_to_upper(transport);
}

// A node waiting to be visited. The pointer leads into the parsed document, which must outlive the
// stack; disk_index is handed down from the enclosing disk.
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

std::string DriveRefusal::text() const
{
    return fmt::format("{}: {}", entry, reason);
}

// The pointer leads into drives and is good only until that vector changes. Stored letters are
// compared as they are, so they must be upper case.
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

core::Result<DriveTable> discovered_table_from_lsblk(std::string_view lsblk_json, const std::string& sysfs_root)
{
    const core::Json document = TRY(core::parse_json(lsblk_json));
    const auto devices = document.find("blockdevices");
    if (!document.is_object() || devices == document.end() || !devices->is_array())
        return core::fail(core::ErrorCode::InvalidJson, "lsblk output has no \"blockdevices\" array");

    DriveTable table;
    // Keeps the disk as an index beside the entry, since whether the entry may carry a disk number
    // is known only after the whole walk.
    struct Volume {
        DriveEntry entry;
        std::optional<std::size_t> disk_index;
    };
    std::vector<Volume> volumes;
    // lsblk lists a volume under each device it is built on (a logical volume over two disks appears twice).
    std::map<std::string, std::size_t> volume_of_device;

    // Depth first in lsblk's order, with an explicit stack: the parent comes before its children.
    std::vector<LsblkNode> stack;
    // Pushed in reverse because the stack pops the last one first: for sda, sdb the push order is
    // sdb, sda, and sda is visited first and becomes disk 0.
    for (auto it = devices->rbegin(); it != devices->rend(); ++it)
        stack.push_back(LsblkNode { &*it, std::nullopt, 0 });
    while (!stack.empty()) {
        const LsblkNode current = stack.back();
        stack.pop_back();
        const core::Json& node = *current.node;
        if (!node.is_object())
            continue;
        const std::string type = json_text(node, "type").value_or("");
        // The kernel name is what sysfs lists, for example dm-0 for a device-mapper volume whose
        // displayed name differs.
        const std::string kname = json_text(node, "kname").value_or(json_text(node, "name").value_or(""));
        const std::string device = json_text(node, "path").value_or(kname.empty() ? "" : "/dev/" + kname);
        const std::uint64_t size = json_number(node, "size").value_or(0);
        std::optional<std::size_t> disk_index = current.disk_index;

        // Only the outermost disk of a branch gets a number. A disk of size 0, such as a card
        // reader without a card, gets none, and volumes below it have no disk.
        if (type == "disk" && !disk_index && size > 0) {
            DiskEntry disk;
            disk.number = static_cast<std::uint32_t>(table.disks.size());
            disk.device = device;
            disk.model = std::string(core::trim_white_space(json_text(node, "model").value_or("")));
            disk.bus_type = bus_name(json_text(node, "tran").value_or(""));
            disk.size_bytes = size;
            disk.is_removable
                = json_flag(node, "rm") || sysfs_number(sysfs_root, kname, "removable") == 1u || disk.bus_type == "USB";
            // Taken before the push, so it is the new disk's own position; the node's volume and
            // children inherit it.
            disk_index = table.disks.size();
            table.disks.push_back(disk);
        }

        const std::vector<std::string> points = mount_points(node);
        const bool holds_root = std::find(points.begin(), points.end(), "/") != points.end();
        const std::string fstype = json_text(node, "fstype").value_or("");
        const auto seen = volume_of_device.find(device);
        // A repeated device adds no second volume; it only shows whether it was reached from
        // another disk. Its children are still walked again below, so a volume stacked on it is
        // found to span disks too.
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
            // sysfs counts in 512-byte sectors whatever the device's block size: a start of 2048
            // is byte 1048576. A device without the attribute, such as a whole disk, starts at 0.
            entry.start_offset_bytes = sysfs_number(sysfs_root, kname, "start").value_or(0) * 512;
            const bool removable = json_flag(node, "rm") || (disk_index && table.disks[*disk_index].is_removable);
            // An optical drive stays CdRom even when it is flagged removable, so that test comes
            // first.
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
    // With volumes mounted at /boot, / and /home in that order, the letters are D, C and E. The
    // search for C sees the entries already pushed, so a second volume holding "/" takes an
    // ordinary letter.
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
            // Past Z a volume is left out, but the loop goes on, because the one holding "/" may
            // still come and C is kept for it.
            continue;
        }
        table.drives.push_back(std::move(volume.entry));
    }
    // C may have been pushed after other letters, and the table promises ascending order.
    std::sort(table.drives.begin(), table.drives.end(),
        [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return table;
}

} // namespace quillmar::platform
