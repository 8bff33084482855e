// The text checks of the requests.
#include "service/request_checks.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "platform/device_paths.h"

namespace quillmar::service {

// Turns the text fields of requests into checked values or a refusal message: drive letters,
// device paths, export destinations, file-system names and inode addresses. The checks look at
// form only and open nothing. Destinations take two steps, first the form and then the translation
// to a native path through the drive table. Matching of markers and names ignores ASCII case by
// converting the text first.
static bool contains_device_marker(const std::string& upper)
{
    return upper.find("\\\\.\\") != std::string::npos || upper.find("PHYSICALDRIVE") != std::string::npos
        || upper.find("VOLUME{") != std::string::npos;
}

// Gives the upper-case letter, so " d:\x" yields 'D', while "7:" is refused as invalid and blank
// text as missing.
Checked<char> parse_drive_letter(std::string_view text)
{
    const std::string_view trimmed = core::trim_white_space(text);
    if (trimmed.empty())
        return core::failure(std::string("missing drive letter"));
    // Only the first character counts; a multi-byte one starts with a byte that is no ASCII letter either.
    const char first = trimmed.front();
    if (!core::is_ascii_letter(first))
        return core::failure(std::string(fmt::format("invalid drive letter: {}", text)));
    return core::ascii_upper(first);
}

Checked<void> check_device_path(std::string_view path)
{
    const std::string upper = core::ascii_to_upper(path);
    const bool names_device = upper.find(':') != std::string::npos || upper.find("PHYSICALDRIVE") != std::string::npos
        || upper.find("VOLUME{") != std::string::npos;
    // The shortest accepted form is \\.\C: with exactly 6 characters. \\.\pipe\x has the prefix
    // but neither a colon nor a device name, so it is refused.
    if (upper.size() >= 6 && upper.starts_with("\\\\.\\") && names_device)
        return {};
    return core::failure(std::string(fmt::format("device path not allowed: {}", path)));
}

// Absolute as a destination: native from "/", "X:" with a separator, or any "\\" form (UNC, verbatim, device).
static bool is_absolute_destination(std::string_view destination)
{
    if (destination.starts_with('/') || destination.starts_with("\\\\"))
        return true;
    // The third character must be a separator: "C:\a" passes, while "C:" and "C:a" do not, as they
    // depend on a current folder.
    return destination.size() >= 3 && core::is_ascii_letter(destination[0]) && destination[1] == ':'
        && core::is_path_separator(destination[2]);
}

Checked<void> check_export_destination(std::string_view destination)
{
    if (!is_absolute_destination(destination))
        return core::failure(std::string("export destination must be an absolute path"));
    // The markers count anywhere in the text, so \\?\Volume{ is refused here although it passed as
    // absolute.
    if (contains_device_marker(core::ascii_to_upper(destination)))
        return core::failure(std::string("export destination cannot be a device path"));
    return {};
}

Checked<std::filesystem::path> destination_native_path(std::string_view destination, const platform::DriveTable& table)
{
    // A native path needs no drive table and is returned as given.
    if (destination.starts_with('/'))
        return std::filesystem::path(destination);
    std::string_view drive_path = destination;
    // Dropping the four characters of the verbatim prefix turns \\?\C:\a into C:\a, the form the
    // letter lookup expects.
    if (drive_path.starts_with("\\\\?\\"))
        drive_path.remove_prefix(4);
    // A network path such as \\server\share\a passes the form check but has no drive letter to
    // translate, so it ends here.
    if (!core::drive_letter_of(drive_path))
        return core::failure(std::string(fmt::format("export destination {} leads to no folder here", destination)));
    auto native = platform::windows_path_to_native(drive_path, table);
    if (!native)
        return core::failure(std::string(native.error().message));
    return std::filesystem::path(*native);
}

// Returns the trimmed lower-case name, so " NTFS " becomes "ntfs"; a refusal quotes that form too.
Checked<std::string> normalize_icat_fs(std::string_view fs)
{
    std::string name = core::ascii_to_lower(core::trim_white_space(fs));
    if (name == "fat" || name == "exfat" || name == "ntfs")
        return name;
    return core::failure(std::string(fmt::format("unsupported icat fs type: {}", name)));
}

// Digit groups joined by single dashes: "70", "128-1-3"; not "", "-5", "5-", "5--3".
static bool is_inode_address(std::string_view inode)
{
    // True only while the last character read was a digit. A dash needs it true and resets it,
    // which stops a leading or doubled dash; returning it at the end stops a trailing dash and
    // empty text.
    bool after_digit = false;
    for (const char c : inode) {
        if (c >= '0' && c <= '9') {
            after_digit = true;
            continue;
        }
        if (c != '-' || !after_digit)
            return false;
        after_digit = false;
    }
    return after_digit;
}

Checked<void> check_inode(std::string_view inode)
{
    // The length is compared first, so overlong text is refused without being scanned.
    if (inode.size() > max_inode_bytes || !is_inode_address(inode))
        return core::failure(std::string("invalid inode"));
    return {};
}

} // namespace quillmar::service
