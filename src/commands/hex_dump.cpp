// Hex dump lines.
#include "commands/hex_dump.h"

#include <algorithm>

#include <fmt/format.h>

namespace quillmar::commands {

namespace {

// Sixteen pairs of digits and the fifteen spaces between them: 16 * 2 + 15 = 47.
constexpr std::size_t hex_field_width = 47;
// Eight pairs and seven spaces fill indexes 0 to 22, so 23 is the space after the eighth byte.
constexpr std::size_t middle_gap_position = 23;

// The byte texts joined by one space, padded per missing byte; lines of 9 or more bytes get the wider gap after
// the eighth byte, shorter ones keep the narrow field.
std::string hex_field(core::Bytes line)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string field;
    field.reserve(hex_field_width + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i != 0)
            field.push_back(' ');
        field.push_back(digits[line[i] >> 4]);
        field.push_back(digits[line[i] & 0xF]);
    }
    // A line of n bytes has 3n - 1 characters, so steps of three land exactly on 47: 5 bytes give
    // 14, plus 11 * 3.
    while (field.size() < hex_field_width)
        field.append("   ");
    // This makes the field 48 wide, so the text column of a line of 8 or fewer bytes starts one
    // place further left.
    if (line.size() > 8)
        field.insert(middle_gap_position, 1, ' ');
    return field;
}

std::string ascii_column(core::Bytes line)
{
    std::string column;
    column.reserve(line.size());
    for (const std::uint8_t byte : line)
        column.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.');
    return column;
}

} // namespace

std::string hex_dump_line(std::uint64_t offset, core::Bytes line)
{
    return fmt::format("{:08X}  {}  |{}|", offset, hex_field(line), ascii_column(line));
}

std::vector<std::string> hex_dump_lines(core::Bytes bytes, std::uint64_t first_offset)
{
    std::vector<std::string> lines;
    // Rounds up so a partial last line is counted: 40 bytes give 55 / 16 = 3 lines, holding 16, 16
    // and 8.
    lines.reserve((bytes.size() + hex_dump_line_bytes - 1) / hex_dump_line_bytes);
    for (std::size_t start = 0; start < bytes.size(); start += hex_dump_line_bytes) {
        const std::size_t count = std::min(hex_dump_line_bytes, bytes.size() - start);
        // The first offset is not aligned to 16: starting at 5, the lines are numbered 00000005,
        // 00000015 and so on.
        lines.push_back(hex_dump_line(first_offset + start, bytes.subspan(start, count)));
    }
    return lines;
}

std::string format_hex_dump(core::Bytes bytes)
{
    std::string dump;
    for (const std::string& line : hex_dump_lines(bytes, 0)) {
        dump += line;
        dump.push_back('\n');
    }
    return dump;
}

} // namespace quillmar::commands
