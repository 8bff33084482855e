// fls results rebuilt as Windows paths on the scanned drive, so they can be compared with a scanned folder and
// turned into tree paths.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::tools {

/// "X:\" followed by the entry's path: the name when it holds a separator, else the path; a leading all-digit
/// segment dropped (when more segments follow); '/' as the separator after the drive; a leading form of drive X
/// removed. E with /3/Users/a.txt gives E:\Users/a.txt. Never fails.
[[nodiscard]] std::string normalize_scan_path(char letter, std::string_view path, std::string_view name);

} // namespace quillmar::tools
