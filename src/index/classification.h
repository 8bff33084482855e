// File classification: the one kind of a file, told by its name's extension on every road (a file's content never
// changes its kind), and the MIME type its first bytes announce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::index {

enum class FileCategory : std::uint8_t {
    Image = 0,
    Video = 1,
    Audio = 2,
    Document = 3,
    Archive = 4,
    Code = 5,
    Database = 6,
    Other = 7,
};

/// "image", "video", "audio", "document", "archive", "code", "database", "other".
[[nodiscard]] std::string_view file_category_key(FileCategory category);

/// "Images", "Videos", "Audio", "Documents", "Archives", "Code", "Databases", "Other".
[[nodiscard]] std::string_view file_category_label(FileCategory category);

/// The text after the last '.' of the path's final component (trailing '/' ignored), or none when that component
/// has no '.', its only '.' is its first character (.profile), or it is "..".
[[nodiscard]] std::optional<std::string_view> file_extension(std::string_view path);

/// The extension's category from the fixed table (ASCII case ignored); Other for none, a not UTF-8 extension or an
/// unknown one.
[[nodiscard]] FileCategory classify_by_extension(std::string_view path);

/// The kind every road stores for a file of this name (a path's final component counts): the key of
/// classify_by_extension's category, with code and database files given as "other", since the page sorts files
/// into "image", "video", "audio", "document", "archive" and "other".
[[nodiscard]] std::string_view category_of_name(std::string_view name);

/// The MIME type the content-signature table gives for the file's first 8192 bytes; none when the file cannot be
/// read or nothing matches.
[[nodiscard]] std::optional<std::string> sniff_mime_type(const std::string& path);

} // namespace quillmar::index
