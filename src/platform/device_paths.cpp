// Device and drive paths to native paths and back.
#include "platform/device_paths.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/windows_path.h"

namespace quillmar::platform {

namespace {

constexpr std::string_view device_prefix = "\\\\.\\";
constexpr std::string_view physical_drive_word = "PHYSICALDRIVE";

std::optional<std::uint32_t> decimal_u32(std::string_view digits)
{
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The folder a mounted letter's files live in, without a trailing "/" (the root folder stays "/").
std::string_view mount_base(const std::string& folder)
{
    std::string_view base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    return base;
}

} // namespace

std::string volume_device_path_of(char letter)
{
    return fmt::format("\\\\.\\{}:", core::ascii_upper(letter));
}

std::string physical_drive_path_of(std::uint32_t disk_number)
{
    return fmt::format("\\\\.\\PhysicalDrive{}", disk_number);
}

bool is_device_namespace_path(std::string_view text)
{
    return text.starts_with(device_prefix);
}

core::Result<DeviceTarget> resolve_device_path(std::string_view text, const DriveTable& table)
{
    if (!is_device_namespace_path(text)) {
        DeviceTarget target;
        target.native_path = TRY(windows_path_to_native(text, table));
        return target;
    }
    const std::string_view rest = text.substr(device_prefix.size());
    if (rest.size() == 2 && core::is_ascii_letter(rest[0]) && rest[1] == ':') {
        const DriveEntry* drive = table.find_letter(rest[0]);
        if (!drive)
            return core::fail(
                core::ErrorCode::NotFound, fmt::format("{}: no drive {}:", text, core::ascii_upper(rest[0])));
        return DeviceTarget { drive->device, drive->window_start_bytes, drive->window_length_bytes,
            drive->is_image_partition() ? drive->partition_number : std::nullopt };
    }
    if (rest.size() > physical_drive_word.size()
        && core::equals_ascii_insensitive(rest.substr(0, physical_drive_word.size()), physical_drive_word)) {
        const auto number = decimal_u32(rest.substr(physical_drive_word.size()));
        if (!number)
            return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{}: bad disk number", text));
        const DiskEntry* disk = table.find_disk(*number);
        if (!disk)
            return core::fail(core::ErrorCode::NotFound, fmt::format("{}: no physical drive {}", text, *number));
        return DeviceTarget { disk->device, 0, std::nullopt, std::nullopt };
    }
    return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{}: not a volume or physical drive path", text));
}

core::Result<std::string> windows_path_to_native(std::string_view text, const DriveTable& table)
{
    const auto letter = core::drive_letter_of(text);
    if (!letter)
        return std::string(text);
    const DriveEntry* drive = table.find_letter(*letter);
    if (!drive)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: no drive {}:", text, *letter));
    if (!drive->mount_folder)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: drive {}: is not mounted", text, *letter));
    std::vector<std::string_view> parts;
    for (const auto component : core::path_components(core::without_drive_prefix(text))) {
        if (component == ".")
            continue;
        if (component == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(component);
    }
    std::string native(mount_base(*drive->mount_folder));
    for (const auto part : parts) {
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
        const bool inside = base == "/"
            || (native_path.starts_with(base)
                && (native_path.size() == base.size() || native_path[base.size()] == '/'));
        if (inside && (!best || base.size() > best_length)) {
            best = &drive;
            best_length = base.size();
        }
    }
    if (!best)
        return std::nullopt;
    std::string result = fmt::format("{}:\\", best->letter);
    const std::string_view rest = best_length == 1 ? native_path.substr(1) : native_path.substr(best_length);
    for (const auto component : core::path_components(rest))
        result = core::path_join(result, component);
    return result;
}

} // namespace quillmar::platform
