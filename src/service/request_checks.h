// The checks a request's texts pass before anything is opened: drive letters, device paths, destinations, icat's
// file-system names and inode addresses. Each refusal is the message text of the error reply.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::service {

/// A check's outcome: the value, or the message of the error reply.
template <typename T> using Checked = core::Expected<T, std::string>;

/// The longest inode text icat is given, in bytes.
inline constexpr std::size_t max_inode_bytes = 128;

/// The upper-case letter of a drive text: blanks around it dropped, then its first character, 'a'-'z' upper-cased
/// ("e:\" and " E " give 'E'). "missing drive letter" when nothing is left; "invalid drive letter: {text as
/// received}" when that character is no ASCII letter.
[[nodiscard]] Checked<char> parse_drive_letter(std::string_view text);

/// The form of a device path: at least 6 bytes, beginning "\\.\" and holding ':', "PHYSICALDRIVE" or "VOLUME{"
/// (ASCII case ignored). "device path not allowed: {path as received}" otherwise.
[[nodiscard]] Checked<void> check_device_path(std::string_view path);

/// An export destination must be absolute: a native path from "/", a drive path "X:\..." (either separator), or a
/// UNC or verbatim path ("\\server\share\...", "\\?\..."); "export destination must be an absolute path" otherwise.
/// It must not name a device ("\\.\", "PHYSICALDRIVE", "VOLUME{" anywhere, ASCII case ignored): "export destination
/// cannot be a device path".
[[nodiscard]] Checked<void> check_export_destination(std::string_view destination);

/// The native path of a destination that passed check_export_destination: a native path as it is, a drive path
/// below its letter's mount folder in table (a verbatim prefix dropped first). A destination that leads to no folder
/// of this system (an unknown or unmounted letter, a UNC path) is refused with the translation's message.
[[nodiscard]] Checked<std::filesystem::path> destination_native_path(
    std::string_view destination, const platform::DriveTable& table);

/// icat's file-system name: the text trimmed and lower-cased must be "fat", "exfat" or "ntfs"; "unsupported icat fs
/// type: {trimmed, lower-cased text}" otherwise.
[[nodiscard]] Checked<std::string> normalize_icat_fs(std::string_view fs);

/// An inode address icat may be given: at most 128 bytes of digit groups joined by single dashes ("70", "128-1-3").
/// "invalid inode" for anything else (blank, longer, any other character), so no text can become an option.
[[nodiscard]] Checked<void> check_inode(std::string_view inode);

} // namespace quillmar::service
