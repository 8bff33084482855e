// Component-wise path terms of the exFAT engine.
#include "exfat/tree_paths.h"

#include "core/utf16.h"
#include "core/windows_path.h"

namespace quillmar::exfat {

// Splits paths into parts and compares, measures, moves and extends them by those parts. Depth,
// equality and the child test all rest on this one splitter, so a change to it shifts all three.
// C:\Docs\a gives the drive, the root separator, Docs and a, a depth of 4. Parts that are not
// valid UTF-8 are left out. The views point into the given path, which must outlive them.
std::vector<std::string_view> exfat_path_components(std::string_view path)
{
    std::vector<std::string_view> out;
    std::string_view rest = path;
    if (core::drive_letter_of(path)) {
        out.push_back(path.substr(0, 2));
        rest = path.substr(2);
    }
    if (!rest.empty() && core::is_path_separator(rest.front()))
        out.push_back("\\");
    for (std::string_view const part : core::path_components(rest)) {
        if (core::is_valid_utf8(part))
            out.push_back(part);
    }
    return out;
}

std::size_t exfat_path_depth(std::string_view path)
{
    return exfat_path_components(path).size();
}

bool exfat_paths_equal(std::string_view a, std::string_view b)
{
    return exfat_path_components(a) == exfat_path_components(b);
}

bool exfat_path_is_child_of(std::string_view path, std::string_view parent_path)
{
    const auto parent = core::path_parent(path);
    return parent && exfat_paths_equal(*parent, parent_path);
}

std::optional<std::string> exfat_rebased_path(
    std::string_view path, std::string_view old_prefix, std::string_view new_prefix)
{
    if (!core::path_starts_with(path, old_prefix))
        return std::nullopt;
    // Rebuilt from the components after the prefix's, so doubled or mixed separators in either text do not matter.
    const auto parts = core::path_components(path);
    // With a prefix of two parts and a path of four, the last two are joined to new_prefix; a path
    // equal to the prefix gives new_prefix itself.
    std::size_t const skip = core::path_components(old_prefix).size();
    std::string rebased(new_prefix);
    for (std::size_t i = skip; i < parts.size(); ++i)
        rebased = core::path_join(rebased, parts[i]);
    return rebased;
}

std::optional<std::string> exfat_child_path(std::string_view parent, std::string_view name)
{
    const auto component = core::safe_path_component(name);
    // Callers in the scan take none as a sign to pass the entry over.
    if (!component)
        return std::nullopt;
    return core::path_join(parent, *component);
}

} // namespace quillmar::exfat
