// Tree-path texts: '/'-separated paths beginning with '/' that name a node's place in a task's tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmar::index {

/// Every '\' becomes '/', a '/' is put in front of an empty text or one not beginning with '/', and runs of '/'
/// become one: C:\Data\a.txt gives /C:/Data/a.txt, "" gives "/", //x///y gives /x/y, /a/b/ stays /a/b/.
[[nodiscard]] std::string normalize_tree_path(std::string_view text);

/// text with every '\\' turned into '/', and nothing else changed.
[[nodiscard]] std::string with_forward_slashes(std::string_view text);

/// As normalize_tree_path, returning text itself when it is already normalised and scratch (filled) otherwise.
[[nodiscard]] std::string_view normalize_tree_path_into(std::string_view text, std::string& scratch);

/// Trailing '/' removed, the text before the last '/' when that is past position 0, else "/": /a/b and /a/b/ give
/// /a, /a and "/" give "/".
[[nodiscard]] std::string parent_tree_path(std::string_view path);

/// As parent_tree_path, as a view into path (or of a static "/").
[[nodiscard]] std::string_view parent_tree_path_view(std::string_view path);

/// The text before its first "#inode=", or the whole text when it has none.
[[nodiscard]] std::string_view strip_inode_key(std::string_view text);

/// The non-empty '/'-separated pieces of text: //a/b/ gives a, b.
[[nodiscard]] std::vector<std::string_view> tree_path_segments(std::string_view text);

/// Every '/'-separated piece cut before its first "#inode=": /docs#inode=5/a.txt#inode=77 gives /docs/a.txt.
[[nodiscard]] std::string display_path(std::string_view tree_path);

} // namespace quillmar::index
