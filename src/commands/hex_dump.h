// The system's one hex dump line format: the hex view's lines and the preview's hex payloads and archive headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::commands {

/// Bytes per dump line.
constexpr std::size_t hex_dump_line_bytes = 16;

/// One line of up to 16 bytes: the offset in upper-case hex (at least 8 digits), two spaces, the bytes as
/// upper-case hex pairs joined by one space and padded with three spaces per missing byte to 47 characters (one
/// more space after the eighth byte when the line holds more than 8), two spaces, then "|", one character per
/// byte (20..7E as itself, "." otherwise) and "|".
[[nodiscard]] std::string hex_dump_line(std::uint64_t offset, core::Bytes line);

/// The lines of bytes cut into groups of 16 (the last shorter), numbered from first_offset.
[[nodiscard]] std::vector<std::string> hex_dump_lines(core::Bytes bytes, std::uint64_t first_offset);

/// The lines of bytes from offset 0, each followed by "\n"; empty for no bytes.
[[nodiscard]] std::string format_hex_dump(core::Bytes bytes);

} // namespace quillmar::commands
