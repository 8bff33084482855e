// Path terms of the exFAT engine's tree repair: components as the Windows path rules count them, equality and
// prefixes component by component, root children, and names read from disk joined below a folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::exfat {

/// The drive prefix ("X:"), the root (as "\"), then the names; "\" and "/" both separate; components that are not
/// valid UTF-8 are left out. "X:\A\b.txt" has 4 components.
[[nodiscard]] std::vector<std::string_view> exfat_path_components(std::string_view path);

/// The number of components as exfat_path_components counts them.
[[nodiscard]] std::size_t exfat_path_depth(std::string_view path);

/// Equality component by component, case-sensitive ("X:\A\" equals "X:/A").
[[nodiscard]] bool exfat_paths_equal(std::string_view a, std::string_view b);

/// Whether the path has a parent and that parent equals parent_path: "X:\A\b" lies directly under "X:\A".
[[nodiscard]] bool exfat_path_is_child_of(std::string_view path, std::string_view parent_path);

/// The path with its leading components old_prefix replaced by new_prefix (new_prefix itself when nothing
/// follows); none when the path does not start with old_prefix component by component (case-sensitive).
[[nodiscard]] std::optional<std::string> exfat_rebased_path(
    std::string_view path, std::string_view old_prefix, std::string_view new_prefix);

/// parent joined with a name read from disk, the name made safe as one component; none for an empty name, "." and
/// "..".
[[nodiscard]] std::optional<std::string> exfat_child_path(std::string_view parent, std::string_view name);

} // namespace quillmar::exfat
