// File classification: the eight-way FileCategory of a file on disk and the six category texts the tree writer
// stores, from the MIME type its first bytes announce and from its extension.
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

/// The category from the MIME type of the file's first 512 bytes, else from its extension (also when the file
/// cannot be opened or read, or is empty).
[[nodiscard]] FileCategory classify_file(const std::string& path);

/// The MIME type the content-signature table gives for the file's first 8192 bytes; none when the file cannot be
/// read or nothing matches.
[[nodiscard]] std::optional<std::string> sniff_mime_type(const std::string& path);

/// One of "image", "video", "audio", "document", "archive", "other": from the MIME type when it says, else from
/// the extension (without the dot, ASCII case ignored, empty when none) in a smaller table.
[[nodiscard]] std::string_view category_of_file(std::optional<std::string_view> mime_type, std::string_view extension);

} // namespace quillmar::index
