// Result path forms: the tree path of a Windows path, the short forms under which each kind of deleted result is
// handed to the tree writer, and, the other way, the place below a destination where a recovered file goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::index {

/// '\' becomes '/'; "X:" with nothing or "/" after it gives "/X", "X:rest" and "X:/rest" give "/X/rest" (the colon
/// is dropped); any other text is normalised: C:\Users\a.txt gives /C/Users/a.txt, \\?\x gives /?/x.
[[nodiscard]] std::string tree_path_from_windows(std::string_view path);

/// The normalised text's first segment when it is one ASCII letter (as written), and the rest: "/" and the other
/// segments, or empty when there are none. Without such a letter the drive is empty and the rest is "/" and every
/// segment (the normalised text itself when it has no segment).
[[nodiscard]] std::pair<std::string, std::string> split_drive_component(std::string_view text);

/// The path normalised without its first segment when that equals drive (ASCII case ignored); empty when nothing
/// is left. An empty drive or path gives the path unchanged.
[[nodiscard]] std::string strip_drive_segment(std::string_view drive, std::string_view path);

/// map_lost_files_path of the path on the drive of its own first character ('H' when that is no ASCII letter).
[[nodiscard]] std::string volume_form_path(std::string_view path);

/// The short form of an exFAT item: "/Lost Files/X/Deleted/rest", or with the nameless layout and a file in a
/// named folder or named RECOVER_*, "/Lost Files/X/Nameless Files/rest" ("/Lost Files/{path}" without a drive).
[[nodiscard]] std::string lost_files_path(std::string_view path, bool nameless_layout);

/// "/Lost Files/X/Extra Found Files/rest", or "/Lost Files/Extra Found Files/{path}" without a drive.
[[nodiscard]] std::string extra_found_path(std::string_view path);

/// "/Lost Files/Nameless Files/{tree path}" with the nameless layout for a file in a named folder or named
/// RECOVER_*, else "/Lost Files/{tree path}".
[[nodiscard]] std::string nameless_files_path(std::string_view path, bool nameless_layout);

/// "/Lost Files/X/Deleted/{path relative to the drive}", or "/Lost Files/X/Deleted" when nothing remains; X is the
/// letter upper-cased.
[[nodiscard]] std::string lost_deleted_folder_path(char letter, std::string_view path);

/// The tree path of the path; with the virtual-root layout, below "/Lost Path" when the path holds the lost-folder
/// name and below "/Deleted" otherwise.
[[nodiscard]] std::string lost_path_root(std::string_view path, bool virtual_root_layout, std::string_view lost_folder);

/// Where a result goes below a destination folder, as segments to join: the tree path without "#inode=" markers,
/// without the grouping folders in front (Scan Results, Lost Files, Deleted, ...), the drive letter first. Never
/// leaves the destination: no segment is empty, ".", ".." or holds a separator, and control characters become
/// '_'. "/" gives no segment.
[[nodiscard]] std::vector<std::string> relative_output_path(std::string_view tree_path);

/// The first segment of relative_output_path, upper-cased, when it is one ASCII letter; else none.
[[nodiscard]] std::optional<char> drive_letter_of_tree_path(std::string_view tree_path);

/// For a folder below a "/Deleted/" tree path: its drive letter and its folder path relative to the drive
/// ("/Lost Files/E/Deleted/dir/sub" gives E and dir/sub). In the virtual root deleted folders are stored in,
/// "/E:/Deleted/dir" gives E and dir, and "/E:/Deleted" itself E and the empty path. Else none.
[[nodiscard]] std::optional<std::pair<char, std::string>> exfat_folder_drive_path(std::string_view tree_path);

} // namespace quillmar::index
