// Device and drive paths to native paths and back, and the device texts themselves.
#include "platform/device_paths.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/key_number.h"
#include "core/unicode.h"
#include "core/windows_path.h"

namespace quillmar::platform {

namespace {

// Parses device texts and drive-letter paths, looks them up in the caller's DriveTable and gives
// native targets, and translates native paths the other way. In resolve_device_address a device
// text ends in volume_address or disk_address, while any other text goes through
// windows_path_to_native. The letter and number entry points reach the same two builders without
// parsing a text. The functions keep no state between calls and only read the table.
constexpr std::string_view device_prefix = "\\\\.\\";
// Upper-case because the disk number readers upper-case their input before comparing;
// resolve_device_address compares without regard to case instead.
constexpr std::string_view physical_drive_word = "PHYSICALDRIVE";

std::optional<std::uint32_t> decimal_u32(std::string_view digits)
{
    // The largest 32-bit value, 4294967295, has ten digits. A longer text is refused even when
    // only zeros pad it, as in 00000000001.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing stops at the first non-digit, so 12a fails the end check, while 4294967296 overflows
    // and fails the error check.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The folder a mounted letter's files live in, without a trailing "/" (the root folder stays "/").
std::string_view mount_base(const std::string& folder)
{
    // The result is a view into folder, so the caller's string must outlive it.
    std::string_view base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    return base;
}

core::Error missing_drive(std::string_view text, char letter)
{
    return core::Error { core::ErrorCode::NotFound, fmt::format("{}: no drive {}:", text, core::ascii_upper(letter)) };
}

// device_text keeps the caller's spelling, while the letter and root name come from the table
// entry.
DeviceAddress volume_address(std::string_view text, const DriveEntry& drive)
{
    DeviceAddress address;
    address.device_text = std::string(text);
    address.letter = drive.letter;
    address.drive = drive;
    address.target = DeviceTarget { drive.device, drive.window_start_bytes, drive.window_length_bytes };
    address.root_name = fmt::format("{}:\\", drive.letter);
    return address;
}

// Only the target's path is set, so the window stays at start 0 without a length and has_window()
// is false: reads address the whole device.
core::Result<DeviceAddress> disk_address(std::string_view text, std::uint32_t number, const DriveTable& table)
{
    const DiskEntry* disk = table.find_disk(number);
    if (!disk)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: no physical drive {}", text, number));
    DeviceAddress address;
    address.device_text = std::string(text);
    address.disk_number = number;
    address.target.native_path = disk->device;
    address.root_name = std::string(text);
    return address;
}

} // namespace

std::string volume_device_path_of(char letter)
{
    return fmt::format("{}{}:", device_prefix, core::ascii_upper(letter));
}

std::string volume_device_path(std::string_view drive)
{
    while (drive.ends_with(':'))
        drive.remove_suffix(1);
    return fmt::format("{}{}:", device_prefix, core::to_upper_full(drive));
}

std::string physical_drive_path_of(std::uint32_t disk_number)
{
    return fmt::format("{}PhysicalDrive{}", device_prefix, disk_number);
}

std::string disk_device_id_of(std::uint32_t disk_number)
{
    return fmt::format("{}{}{}", device_prefix, physical_drive_word, disk_number);
}

bool is_device_namespace_path(std::string_view text)
{
    return text.starts_with(device_prefix);
}

std::optional<char> volume_letter_of_device_path(std::string_view text)
{
    if (!is_device_namespace_path(text))
        return std::nullopt;
    return core::drive_letter_of(text.substr(device_prefix.size()));
}

std::optional<char> drive_letter_of_path(std::string_view path)
{
    const std::string_view trimmed = core::trim_white_space(path);
    if (const auto letter = volume_letter_of_device_path(trimmed))
        return letter;
    return core::drive_letter_of(trimmed);
}

std::string normalize_volume_device_path(std::string_view text)
{
    const std::string_view trimmed = core::trim_white_space(text);
    if (trimmed.size() >= device_prefix.size() && is_device_namespace_path(trimmed)) {
        // For \\.\\\.\e:: the first loop leaves e::, the second leaves e, and the result is
        // \\.\E:.
        std::string_view rest = trimmed;
        while (rest.starts_with(device_prefix))
            rest.remove_prefix(device_prefix.size());
        while (!rest.empty() && rest.back() == ':')
            rest.remove_suffix(1);
        // A longer rest, such as PhysicalDrive1, fails the length test; the stripped view is then
        // dropped and the trimmed text returned with its prefixes intact.
        if (rest.size() == 1 && core::is_ascii_letter(rest.front()))
            return volume_device_path_of(rest.front());
    }
    return std::string(trimmed);
}

std::optional<std::uint32_t> disk_number_of_device_path(std::string_view path)
{
    const std::string upper = core::to_upper_full(core::trim_white_space(path));
    const std::string prefix = fmt::format("{}{}", device_prefix, physical_drive_word);
    if (!upper.starts_with(prefix))
        return std::nullopt;
    return core::parse_key_number<std::uint32_t>(std::string_view(upper).substr(prefix.size()));
}

std::optional<std::uint32_t> disk_number_of_device_id(std::string_view device_id)
{
    const std::string upper = core::to_upper_full(device_id);
    const std::string disk_prefix = fmt::format("{}{}", device_prefix, physical_drive_word);
    std::string_view rest = upper;
    while (rest.starts_with(disk_prefix))
        rest.remove_prefix(disk_prefix.size());
    while (rest.starts_with(device_prefix))
        rest.remove_prefix(device_prefix.size());
    // Reached with the word still present when bare prefixes were doubled: \\.\\\.\PhysicalDrive3
    // passes the first loop untouched, loses both prefixes in the second and its word here,
    // leaving 3.
    if (rest.starts_with(physical_drive_word))
        rest.remove_prefix(physical_drive_word.size());
    return core::parse_key_number<std::uint32_t>(rest);
}

core::Result<DeviceAddress> resolve_device_address(std::string_view text, const DriveTable& table)
{
    // Letter, drive and disk number stay unset even for X:\rest, because such a text names
    // something on the drive, not the drive's device.
    if (!is_device_namespace_path(text)) {
        DeviceAddress address;
        address.device_text = std::string(text);
        address.target.native_path = TRY(windows_path_to_native(text, table));
        address.root_name = std::string(text);
        return address;
    }
    const std::string_view rest = text.substr(device_prefix.size());
    if (rest.size() == 2 && core::is_ascii_letter(rest[0]) && rest[1] == ':') {
        const DriveEntry* drive = table.find_letter(rest[0]);
        if (!drive)
            return core::fail(missing_drive(text, rest[0]));
        return volume_address(text, *drive);
    }
    // The strict comparison demands at least one character after the word, so a bare
    // \\.\PhysicalDrive falls through to the last error.
    if (rest.size() > physical_drive_word.size()
        && core::equals_ascii_insensitive(rest.substr(0, physical_drive_word.size()), physical_drive_word)) {
        // Stricter than disk_number_of_device_path: a plus sign before the digits is refused here.
        const auto number = decimal_u32(rest.substr(physical_drive_word.size()));
        if (!number)
            return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{}: bad disk number", text));
        return disk_address(text, *number, table);
    }
    return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{}: not a volume or physical drive path", text));
}

core::Result<DeviceAddress> resolve_volume_letter(char letter, const DriveTable& table)
{
    // Built before the letter check because both error messages quote it.
    const std::string text = volume_device_path_of(letter);
    if (!core::is_ascii_letter(letter))
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("{}: not a volume or physical drive path", text));
    const DriveEntry* drive = table.find_letter(letter);
    if (!drive)
        return core::fail(missing_drive(text, letter));
    return volume_address(text, *drive);
}

core::Result<DeviceAddress> resolve_physical_drive(std::uint32_t disk_number, const DriveTable& table)
{
    // The temporary text lives until the call returns, and disk_address copies it into the
    // address.
    return disk_address(physical_drive_path_of(disk_number), disk_number, table);
}

core::Result<DeviceTarget> resolve_device_path(std::string_view text, const DriveTable& table)
{
    return resolve_device_address(text, table).map([](DeviceAddress address) { return std::move(address.target); });
}

core::Result<std::string> windows_path_to_native(std::string_view text, const DriveTable& table)
{
    const auto letter = core::drive_letter_of(text);
    if (!letter)
        return std::string(text);
    const DriveEntry* drive = table.find_letter(*letter);
    if (!drive)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: no drive {}:", text, *letter));
    // A letter without a mount folder can still be resolved as a device; it just has no folder to
    // put file paths below.
    if (!drive->mount_folder)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: drive {}: is not mounted", text, *letter));
    std::vector<std::string_view> parts;
    for (const auto component : core::path_components(core::without_drive_prefix(text))) {
        if (component == ".")
            continue;
        if (component == "..") {
            // A .. with nothing left to drop is ignored, which keeps the result below the mount
            // folder. X:\a\..\..\b adds a, drops it, ignores the second .. and ends with b alone.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(component);
    }
    std::string native(mount_base(*drive->mount_folder));
    for (const auto part : parts) {
        // The base ends in a slash only when it is the root, so b becomes /mnt/x/b below /mnt/x,
        // and /b rather than //b below the root.
        if (native.empty() || native.back() != '/')
            native += '/';
        native += part;
    }
    return native;
}

std::optional<std::string> native_to_windows_path(std::string_view native_path, const DriveTable& table)
{
    if (!native_path.starts_with('/'))
        return std::nullopt;
    const DriveEntry* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& drive : table.drives) {
        if (!drive.mount_folder)
            continue;
        const std::string_view base = mount_base(*drive.mount_folder);
        // A prefix match must end at a folder boundary: /mnt/data does not contain
        // /mnt/database/f, where the next character is b. The root needs its own case because its
        // slash is already part of the base.
        const bool inside = base == "/"
            || (native_path.starts_with(base)
                && (native_path.size() == base.size() || native_path[base.size()] == '/'));
        // With mounts at /mnt and /mnt/x, /mnt/x/a belongs to the second. Between bases of equal
        // length the earlier table entry stays.
        if (inside && (!best || base.size() > best_length)) {
            best = &drive;
            best_length = base.size();
        }
    }
    if (!best)
        return std::nullopt;
    std::string result = fmt::format("{}:\\", best->letter);
    // For /mnt/x/a/b and a base of /mnt/x the rest is /a/b, whose components are joined onto the
    // drive root one by one.
    const std::string_view rest = best_length == 1 ? native_path.substr(1) : native_path.substr(best_length);
    for (const auto component : core::path_components(rest))
        result = core::path_join(result, component);
    return result;
}

} // namespace quillmar::platform
