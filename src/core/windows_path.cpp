// Text helpers for Windows-form paths ("X:\dir\name").
#include "core/windows_path.h"

#include <algorithm>

namespace quillmar::core {

// Takes Windows paths apart and builds them purely as text, without touching a file system.
// Functions that return a string_view give slices of the caller's text, which must outlive them;
// joining, cleaning and case changes make new strings or extend the given one. drive_letter_of
// finds the two-character drive prefix, which path_file_name and path_parent never scan back into,
// while path_components splits at separators alone. Case folding covers ASCII letters only, so
// other bytes must match exactly.
std::optional<char> drive_letter_of(std::string_view path)
{
    if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':')
        return std::nullopt;
    return ascii_upper(path[0]);
}

std::string_view without_drive_prefix(std::string_view path)
{
    return drive_letter_of(path) ? path.substr(2) : path;
}

std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        // Leading, trailing and repeated separators leave empty ranges, which are skipped:
        // "\a\\b\" gives "a" and "b".
        if (end > start)
            components.push_back(path.substr(start, end - start));
        // After the last component this is one past the size, which also ends the loop.
        start = end + 1;
    }
    return components;
}

std::string_view path_file_name(std::string_view path)
{
    // Both scans stop at the prefix, so "C:" and "C:\" give an empty name and "C:name" gives
    // "name".
    const std::size_t prefix_length = drive_letter_of(path) ? 2 : 0;
    std::size_t end = path.size();
    while (end > prefix_length && is_path_separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > prefix_length && !is_path_separator(path[start - 1]))
        --start;
    return path.substr(start, end - start);
}

std::optional<std::string_view> path_parent(std::string_view path)
{
    const std::size_t prefix_length = drive_letter_of(path) ? 2 : 0;
    std::size_t end = path.size();
    while (end > prefix_length && is_path_separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > prefix_length && !is_path_separator(path[start - 1]))
        --start;
    if (start == end)
        return std::nullopt; // nothing but a prefix or separators: a root has no parent
    if (start == prefix_length)
        return std::nullopt; // a bare name, or "C:name"
    // Drops the whole run of separators before the last component: "C:\a\\b" gives "C:\a".
    std::size_t parent_end = start;
    while (parent_end > prefix_length && is_path_separator(path[parent_end - 1]))
        --parent_end;
    // In "C:\name" the run shrinks back to the prefix, and a length of 3 takes one separator in
    // again. That character must be a separator, because start lay beyond the prefix with only
    // separators between.
    if (parent_end == prefix_length)
        return path.substr(0, prefix_length + 1); // the root keeps its separator: "C:\", "\"
    return path.substr(0, parent_end);
}

std::string path_join(std::string_view base, std::string_view name)
{
    std::string joined(base);
    if (!joined.empty() && !is_path_separator(joined.back()))
        joined.push_back('\\');
    joined.append(name);
    return joined;
}

namespace {

char safe_component_char(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20. Without
    // the cast, non-ASCII UTF-8 names would turn into underscores.
    return c == '\\' || c == '/' || c == ':' || byte < 0x20 || byte == 0x7F ? '_' : c;
}

} // namespace

bool is_usable_path_component(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

std::optional<std::string> safe_path_component(std::string_view name)
{
    if (!is_usable_path_component(name))
        return std::nullopt;
    std::string safe(name);
    for (char& c : safe)
        c = safe_component_char(c);
    return safe;
}

bool append_safe_path_component(std::string& path, std::string_view name)
{
    // Checked before the separator is added, so a refusal has nothing to undo.
    if (!is_usable_path_component(name))
        return false;
    if (!path.empty() && !is_path_separator(path.back()))
        path.push_back('\\');
    for (char c : name)
        path.push_back(safe_component_char(c));
    return true;
}

std::string to_backslashes(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool equals_ascii_insensitive(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool path_starts_with(std::string_view path, std::string_view prefix, CaseSensitivity sensitivity)
{
    // Comparing whole components keeps "C:\foobar" from matching the prefix "C:\foo", and makes
    // the kind and number of separators irrelevant. A prefix without components matches any path.
    const auto path_parts = path_components(path);
    const auto prefix_parts = path_components(prefix);
    if (prefix_parts.size() > path_parts.size())
        return false;
    for (std::size_t i = 0; i < prefix_parts.size(); ++i) {
        const bool same = sensitivity == CaseSensitivity::Sensitive
            ? path_parts[i] == prefix_parts[i]
            : equals_ascii_insensitive(path_parts[i], prefix_parts[i]);
        if (!same)
            return false;
    }
    return true;
}

std::optional<std::string_view> file_extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // The same test as in file_extension, so stem, dot and extension always add up to the full
    // name.
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::string ascii_to_upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
    return out;
}

std::string ascii_to_lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

} // namespace quillmar::core
