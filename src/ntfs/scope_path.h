// The one test of whether a candidate path lies inside the folder a scan is about, with its comparison form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::ntfs {

/// Resolves a scope folder that exists to its final path (links resolved, long-path form), or none when the text
/// names no existing folder. The volume layer's live view supplies it; without one, scopes are compared as given.
using ScopeCanonicalizer = std::function<std::optional<std::string>(std::string_view scope)>;

/// The text trimmed of White_Space at both ends and without one leading "\\?\" or "\??\" (a view into text).
[[nodiscard]] std::string_view strip_verbatim_prefix(std::string_view text);

/// Comparison form: prefix stripped, '/' as '\', runs of '\' as one, trailing '\' removed, full Unicode lower
/// case. Two paths name the same place when their forms are equal.
[[nodiscard]] std::string normalize_scope_path(std::string_view path);

/// A candidate path's comparison form: normalize_scope_path of its lossy UTF-8 text without its verbatim prefix.
[[nodiscard]] std::string candidate_comparison_form(std::string_view candidate);

/// True when a component of the path ('\' and '/' separate them) is "." or "..", or the path holds a control
/// character: such a path can pass path_is_under while naming a place outside the scope ("C:\Data\..\..\x").
[[nodiscard]] bool has_unsafe_component(std::string_view path);

/// True when candidate is the scope folder or lies below it (the scope's form is a prefix of the candidate's that
/// ends at a '\'). Empty forms are never under anything. Invalid UTF-8 in the candidate compares lossily.
[[nodiscard]] bool path_is_under(
    std::string_view candidate, std::string_view scope, const ScopeCanonicalizer& canonicalize = {});

} // namespace quillmar::ntfs
