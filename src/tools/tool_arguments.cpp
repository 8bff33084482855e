// Device texts stay logical everywhere else (logs, command texts, service requests); they become native paths only
// here, just before a tool's argument list is built.
#include "tools/tool_arguments.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"

namespace quillmar::tools {

namespace {

// Turns a device text into a native path with a sector offset and writes both as the tail of a
// tool's argument list; the rest vets inode texts. A ToolSource from resolve_tool_source is what
// append_source_arguments expects. The two inode checks differ: is_inode_argument takes the text
// as it stands and wants a leading digit, while is_tsk_inode trims first and accepts a digit
// anywhere.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A partition inside a whole-disk image is named by its number on that disk.
std::optional<std::uint32_t> partition_of_window(const platform::DeviceAddress& address)
{
    if (!address.has_window() || !address.drive)
        return std::nullopt;
    return address.drive->partition_number;
}

} // namespace

foundation::AppResult<ToolSource> resolve_tool_source(std::string_view device)
{
    if (core::trim_white_space(device).empty())
        return core::failure(foundation::AppError::invalid_source("no device or image given"));
    const auto table = platform::current_drive_table();
    auto address = platform::resolve_device_address(device, *table);
    if (!address)
        return core::failure(
            foundation::AppError::invalid_source(fmt::format("cannot read {}: {}", device, address.error().message)));
    const platform::DeviceTarget& target = address->target;
    if (target.native_path.empty())
        return core::failure(foundation::AppError::invalid_source(fmt::format("cannot read {}", device)));
    // The division in the return below drops a remainder, so a start one byte past a boundary
    // would silently become the boundary itself.
    if (target.window_start_bytes % SectorOffset::sector_bytes != 0)
        return core::failure(foundation::AppError::invalid_source(
            fmt::format("{} starts inside a sector (byte {})", device, target.window_start_bytes)));
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(target.native_path, error);
    if (error)
        return core::failure(foundation::AppError::invalid_source(fmt::format("cannot read {}", device)));
    // Normalizing works on the text alone: "/a/./b/../c.img" becomes "/a/c.img", and links are not
    // followed.
    return ToolSource { absolute.lexically_normal().string(),
        SectorOffset { target.window_start_bytes / SectorOffset::sector_bytes }, partition_of_window(*address) };
}

void append_source_arguments(
    std::vector<std::string>& arguments, const ToolSource& source, SectorOffset extra, OffsetOption option)
{
    // Both parts count sectors from the start of native_path. A start of 2048 with an extra of 63
    // gives "-o", "2111" and then the path; a sum of 0 gives the path alone unless the option is
    // Always.
    const std::uint64_t sectors = source.start.sectors + extra.sectors;
    if (sectors != 0 || option == OffsetOption::Always) {
        arguments.emplace_back("-o");
        arguments.push_back(std::to_string(sectors));
    }
    arguments.push_back(source.native_path);
}

bool is_inode_argument(std::string_view inode)
{
    // The emptiness test must come first, as front() needs a character. "128-1-3" passes; "-5" and
    // " 128" do not.
    return !inode.empty() && is_digit(inode.front())
        && std::all_of(inode.begin(), inode.end(), [](char c) { return is_digit(c) || c == '-'; });
}

foundation::AppError bad_inode_error(std::string_view tool_name, std::string_view inode)
{
    return foundation::AppError::other(fmt::format("{}: not an inode address: {}", tool_name, inode));
}

bool is_tsk_inode(std::string_view text)
{
    text = core::trim_white_space(text);
    // all_of holds for an empty text, so any_of is what turns away "" and "-". "-5" passes here
    // though is_inode_argument refuses it.
    return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '-'; })
        && std::any_of(text.begin(), text.end(), is_digit);
}

std::optional<std::string> tsk_inode_file_name(std::string_view inode)
{
    if (!is_tsk_inode(inode))
        return std::nullopt;
    // Trimmed again because the check trimmed only its own copy of the view.
    return std::string(core::trim_white_space(inode));
}

} // namespace quillmar::tools
