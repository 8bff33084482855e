/*
 * Checks how raw directory entry names become UTF-8 names, how those are made fit for a path, and
 * when a path counts as inside a scope. Most cases are rows of input and expected text; the long
 * name parts come from testing::long_entry.
 */
#include "fat/fat_names.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "fat/fat_test_image.h"

namespace quillmar::fat {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(DecodeShortName, DecodesBaseAndExtension)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    // A zero ends only the base: the X after it is lost, while the extension is still read from
    // its fixed place at byte 8. 0xA0 is the Latin-1 no-break space, so trimming covers more than
    // ASCII blanks.
    const std::vector<Row> rows {
        { "base and extension", bytes_of("README  TXT"), "README.TXT" },
        { "blank extension has no dot", bytes_of("FOLDER     "), "FOLDER" },
        { "zero ends the base", { 'A', 'B', 0, 'X', ' ', ' ', ' ', ' ', 'D', 'A', 'T' }, "AB.DAT" },
        { "high bytes are Latin-1", { 0xC4, 'B', ' ', ' ', ' ', ' ', ' ', ' ', 'T', ' ', ' ' }, "\u00C4B.T" },
        { "white space at the ends is trimmed", { 0xA0, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' }, "A" },
        { "fewer than 11 bytes", bytes_of("SHORT"), "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_short_name(row.bytes), row.expected);
    }
}

TEST(DecodeLongName, JoinsPartsAndDropsFillerUnits)
{
    // A part holds 13 UTF-16 units, which this text fills exactly, so it has no terminator. The
    // parts are passed in name order.
    const auto first = testing::long_entry(0x41, u"Long Name Fil", false);
    const auto last = testing::long_entry(0x42, u"e.txt", false); // 0x0000 then 0xFFFF padding
    const std::array<core::Bytes, 2> parts { core::Bytes(first), core::Bytes(last) };
    EXPECT_EQ(decode_long_name(parts), "Long Name File.txt");

    // A filler unit in the middle of a part is dropped without ending the name; an unpaired surrogate is U+FFFD.
    const auto odd = testing::long_entry(0x41, std::u16string(u"a\0b\xD800z", 5), false);
    // The explicit length of 5 above keeps the zero unit inside the string.
    const std::array<core::Bytes, 1> odd_parts { core::Bytes(odd) };
    EXPECT_EQ(decode_long_name(odd_parts), "ab\uFFFDz");
}

TEST(SanitizeFatName, ReplacesSeparatorsAndControls)
{
    EXPECT_EQ(sanitize_fat_name("a\\b/c:d"), "a_b_c_d");
    EXPECT_EQ(sanitize_fat_name(std::string("x\x01y\x7f", 4)), "x_y_");
    // U+0085 takes two bytes in UTF-8 but yields one underscore, so replacement goes by character.
    EXPECT_EQ(sanitize_fat_name("\u0085name\u00e9"), "_name\u00e9");
    EXPECT_EQ(sanitize_fat_name(".."), "..");
    EXPECT_TRUE(is_unusable_name(".."));
    EXPECT_TRUE(is_unusable_name("."));
    EXPECT_TRUE(is_unusable_name(""));
    EXPECT_FALSE(is_unusable_name("..."));
}

TEST(FatPathInScope, EqualIgnoringCaseOrPrefixWithCase)
{
    struct Row {
        const char* candidate;
        const char* scope;
        bool expected;
    };
    // Trailing backslashes of the scope do not count. Different case is accepted for the folder
    // itself but not below it, and "Photosx" fails because a separator must follow the prefix.
    const std::array<Row, 6> rows { {
        { "E:\\photos", "E:\\Photos\\", true },
        { "E:\\photos\\a.jpg", "E:\\Photos", false },
        { "E:\\Photos\\a.jpg", "E:\\Photos", true },
        { "E:\\Photos\\a.jpg", "E:\\Photos\\\\", true },
        { "E:\\Photosx\\a.jpg", "E:\\Photos", false },
        { "E:\\", "E:\\", true },
    } };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.candidate) + " in " + row.scope);
        EXPECT_EQ(fat_path_in_scope(row.candidate, row.scope), row.expected);
    }
}

} // namespace
} // namespace quillmar::fat
