// Volume-path texts shared by the engines and the index: a result path rebuilt below a volume's root without the
// engines' grouping folders, and a path made relative to its drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::index {

/// The result path rebuilt as a Windows path on the drive of root ("X:\"; the letter is root's first character
/// upper-cased, 'H' when that is no ASCII letter). Components "Lost Files", "Extra Found Files" and "Deep Recovery"
/// (ASCII case ignored), ".", ".." and separators are dropped. A path on the root stays; one with the drive prefix
/// is moved below the root; a relative path whose first component is the drive letter alone is placed below the
/// root without it; any other path keeps only its file name below the root. Never fails.
[[nodiscard]] std::string map_lost_files_path(std::string_view path, std::string_view root);

/// The path with '\' turned into '/' and its leading '/' removed (and one leading "./"), then without a leading
/// form that names a drive: a first segment that is one ASCII letter (any letter, repeatedly, when none is given;
/// the given letter, ASCII case ignored, once otherwise), and with a letter also "X:/" or "X:" in upper or lower
/// case. Separators after a removed form go too. C:\Users\x with 'c' gives Users/x; /c/d/photos without a letter
/// gives photos; C:/x without a letter stays C:/x.
[[nodiscard]] std::string strip_drive_prefix(std::string_view path, std::optional<char> letter);

} // namespace quillmar::index
