// Text helpers for Windows-form paths ("X:\dir\name"). std::filesystem follows POSIX rules on this system and
// must not be used on these texts. Both "\" and "/" separate components.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::core {

enum class CaseSensitivity { Sensitive, AsciiInsensitive };

[[nodiscard]] constexpr bool is_path_separator(char c)
{
    return c == '\\' || c == '/';
}

[[nodiscard]] constexpr bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

[[nodiscard]] constexpr char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

[[nodiscard]] constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

/// Upper-cased drive letter when path begins with an ASCII letter and ":" ("c:\x" gives 'C'), else none.
[[nodiscard]] std::optional<char> drive_letter_of(std::string_view path);

/// The path without its "X:" drive prefix (separators after it are kept); unchanged when it has none.
[[nodiscard]] std::string_view without_drive_prefix(std::string_view path);

/// The non-empty components in order, separators of both kinds dropped; a drive prefix "X:" is the first.
[[nodiscard]] std::vector<std::string_view> path_components(std::string_view path);

/// The last component, or empty when the path has none (a drive prefix "C:" is no file name).
[[nodiscard]] std::string_view path_file_name(std::string_view path);

/// The path up to (not including) the separator before its last component, trailing separators ignored;
/// a root ("C:\", "\") is kept with its separator; none for a path without a parent ("name", "C:", "").
[[nodiscard]] std::optional<std::string_view> path_parent(std::string_view path);

/// base and name joined by one "\" (none added when base is empty or ends with a separator).
[[nodiscard]] std::string path_join(std::string_view base, std::string_view name);

/// False for the names safe_path_component refuses: empty, "." and "..".
[[nodiscard]] bool is_usable_path_component(std::string_view name);

/// A name read from disk made safe as one path component: '\', '/', ':' and control characters become '_'.
/// None for an empty name, "." and "..", which would change what the path names.
[[nodiscard]] std::optional<std::string> safe_path_component(std::string_view name);

/// Appends name to path as path_join(path, *safe_path_component(name)) gives it, without the copies; false, and path
/// unchanged, when safe_path_component refuses the name.
bool append_safe_path_component(std::string& path, std::string_view name);

/// The path with every "/" turned into "\".
[[nodiscard]] std::string to_backslashes(std::string_view path);

/// True when every component of prefix equals the corresponding leading component of path.
[[nodiscard]] bool path_starts_with(
    std::string_view path, std::string_view prefix, CaseSensitivity sensitivity = CaseSensitivity::Sensitive);

/// Extension of a file name: the text after its last "." unless that dot is the first character ("a.tar.gz"
/// gives "gz", "name." gives an empty extension, ".bashrc" and "name" give none).
[[nodiscard]] std::optional<std::string_view> file_extension(std::string_view name);

/// The name without its extension and the dot before it ("a.tar.gz" gives "a.tar"; ".bashrc" stays).
[[nodiscard]] std::string_view file_stem(std::string_view name);

/// Text with ASCII letters upper- or lower-cased; other bytes unchanged.
[[nodiscard]] std::string ascii_to_upper(std::string_view text);
[[nodiscard]] std::string ascii_to_lower(std::string_view text);

/// ASCII case-insensitive equality.
[[nodiscard]] bool equals_ascii_insensitive(std::string_view a, std::string_view b);

} // namespace quillmar::core
