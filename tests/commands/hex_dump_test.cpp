// The hex dump line format: columns, padding, the gap after the eighth byte, the ASCII column and long offsets.
#include "commands/hex_dump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace quillmar::commands {
namespace {

// Builds runs of consecutive byte values with bytes_from and compares the dump text with strings
// written out by hand, so a shifted column shows at once. The single-line function is checked
// first; the formatter for whole slices is then checked against it.
std::vector<std::uint8_t> bytes_from(std::uint8_t first, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(HexDump, LinesKeepTheirColumns)
{
    struct Row {
        const char* name;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    // Up to eight bytes the hex field is 47 wide and the first bar stands at index 59; from the
    // ninth byte on the gap widens the field to 48 and the bar moves to 60. An offset of nine
    // digits shifts the line by one instead of being cut.
    const Row rows[] = {
        { "full line at 16", 16, bytes_from(0x41, 16),
            "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|" },
        { "one byte", 0, { 0x41 }, "00000000  41" + std::string(47, ' ') + "|A|" },
        { "eight bytes keep the narrow field", 0, bytes_from(0x30, 8),
            "00000000  30 31 32 33 34 35 36 37" + std::string(24, ' ') + "  |01234567|" },
        { "nine bytes get the gap", 0, bytes_from(0x30, 9),
            "00000000  30 31 32 33 34 35 36 37  38" + std::string(21, ' ') + "  |012345678|" },
        { "non-printable bytes", 0, { 0x0A, 0x7F, 0x80, 0xFF, 0x20, 0x7E },
            "00000000  0A 7F 80 FF 20 7E" + std::string(30, ' ') + "  |.... ~|" },
        { "offset past 32 bits", std::uint64_t { 1 } << 32, { 0x41 }, "100000000  41" + std::string(47, ' ') + "|A|" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string line = hex_dump_line(row.offset, row.bytes);
        EXPECT_EQ(line, row.expected);
    }
    const std::string full = hex_dump_line(0, bytes_from(0x41, 16));
    // Ten for the offset and its spaces, 48 for the hex field, 2 spaces, then 16 characters
    // between two bars: 10 + 48 + 2 + 18 = 78.
    EXPECT_EQ(full.size(), 78u);
    EXPECT_EQ(full[60], '|');
    EXPECT_EQ(full[77], '|');
}

TEST(HexDump, FormatsWholeSlicesWithALineEndAfterEachLine)
{
    EXPECT_EQ(format_hex_dump({}), "");
    const std::string dump = format_hex_dump(bytes_from(0x41, 17));
    // Seventeen bytes from 0x41 end with 0x51, which stands alone on the second line at offset 16.
    const std::vector<std::uint8_t> seventeenth { 0x51 };
    EXPECT_EQ(dump, hex_dump_line(0, bytes_from(0x41, 16)) + "\n" + hex_dump_line(16, seventeenth) + "\n");
    EXPECT_NE(dump.find("\n00000010  51"), std::string::npos);
}

} // namespace
} // namespace quillmar::commands
