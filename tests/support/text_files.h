// Reading back what a program under test wrote: a whole file, or its lines.
#pragma once

#include <string>
#include <vector>

namespace quillmar::testing {

/// The file's bytes as text; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::string& path);

/// The file's lines without their line feeds; none when it cannot be read.
[[nodiscard]] std::vector<std::string> read_lines(const std::string& path);

} // namespace quillmar::testing
