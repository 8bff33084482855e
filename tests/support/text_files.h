// Reading back what a program under test wrote: a whole file, its lines, or its digest.
#pragma once

#include <string>
#include <vector>

namespace quillmar::testing {

/// The file's bytes as text; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::string& path);

/// The file's lines without their line feeds; none when it cannot be read.
[[nodiscard]] std::vector<std::string> read_lines(const std::string& path);

/// Lower-case hex SHA-256 of the file's bytes (of no bytes when it cannot be read).
[[nodiscard]] std::string file_sha256(const std::string& path);

} // namespace quillmar::testing
