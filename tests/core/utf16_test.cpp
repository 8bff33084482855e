/*
 * Checks conversion between UTF-16 and UTF-8, and what happens to ill-formed input in both.
 * Decoding does not fail: what can't be decoded becomes U+FFFD, the bytes EF BF BD, and the text
 * after it is kept.
 */
#include "core/utf16.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(Utf16, DecodesLittleEndianUnitsAndReplacesUnpairedSurrogates)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    // Units are stored low byte first, so 3D D8 00 DE is D83D DE00. That pair gives 0x10000 + 0x3D
    // * 0x400 + 0x200 = 0x1F600. After a lone high surrogate the next unit must not be swallowed,
    // hence the x that survives.
    const Row rows[] = {
        { "ascii", { 'a', 0, 'b', 0 }, "ab" },
        { "two-byte and three-byte forms", { 0xE9, 0x00, 0x2D, 0x4E }, "\xC3\xA9\xE4\xB8\xAD" },
        { "surrogate pair", { 0x3D, 0xD8, 0x00, 0xDE }, "\xF0\x9F\x98\x80" },
        { "lone high surrogate", { 0x3D, 0xD8, 'x', 0 }, "\xEF\xBF\xBDx" },
        { "lone low surrogate", { 0x00, 0xDE }, "\xEF\xBF\xBD" },
        { "high surrogate at the end", { 'a', 0, 0x3D, 0xD8 }, "a\xEF\xBF\xBD" },
        { "odd trailing byte ignored", { 'a', 0, 'b' }, "a" },
        { "empty", {}, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf16le_to_utf8(row.bytes), row.expected);
    }
}

TEST(Utf8, ValidityFollowsTheWellFormedTable)
{
    struct Row {
        const char* name;
        std::string text;
        bool valid;
        std::string lossy;
    };
    // The number of replacements matters. A sequence that starts well and is cut short counts
    // once, as with F0 9F 98, while bytes that can't begin or continue a valid form are replaced
    // one by one, as with C0 AF.
    const Row rows[] = {
        { "ascii", "abc", true, "abc" },
        { "replacement character itself", "\xEF\xBF\xBD", true, "\xEF\xBF\xBD" },
        { "four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80" },
        { "overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "encoded surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "four-byte form cut after three", "\xF0\x9F\x98x", false, "\xEF\xBF\xBDx" },
        { "lone continuation", "a\x80", false, "a\xEF\xBF\xBD" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_utf8(row.text), row.valid);
        EXPECT_EQ(utf8_lossy(row.text), row.lossy);
    }
}

TEST(Utf8, RoundTripsThroughUtf16)
{
    const std::string text = "Data\\\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80.txt";
    const std::u16string units = utf8_to_utf16(text);
    // "Data" and the backslash are 5 units, the two Chinese characters 2, the surrogate pair 2 and
    // ".txt" 4.
    EXPECT_EQ(units.size(), 13u);
    EXPECT_EQ(utf16_to_utf8(units), text);
}

} // namespace
} // namespace quillmar::core
