/*
 * Checks case mapping, code point properties and trimming on UTF-8 text, with non-ASCII characters
 * written as escaped bytes or code points.
 */
#include "core/unicode.h"

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(Unicode, FullCaseMappingChangesLengthWhereUnicodeSaysSo)
{
    // The literal is split because "e" is a hex digit and would be taken into the \x9F escape.
    // Sharp s has no single capital in the full mapping, so six characters become seven.
    EXPECT_EQ(to_upper_full("stra\xC3\x9F"
                            "e"),
        "STRASSE");
    EXPECT_EQ(to_upper_full("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
    EXPECT_EQ(to_lower_full("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(to_upper_full("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
    EXPECT_EQ(to_upper_full("a\xFF"), "A\xEF\xBF\xBD");
}

TEST(Unicode, PropertiesOfCodePoints)
{
    EXPECT_TRUE(is_white_space(U' '));
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u0085'));
    // The zero width space lacks the White_Space property despite its name.
    EXPECT_FALSE(is_white_space(U'\u200B'));
    EXPECT_TRUE(is_alphanumeric(U'a'));
    EXPECT_TRUE(is_alphanumeric(U'\u4E2D'));
    EXPECT_TRUE(is_alphanumeric(U'\u00BD')); // vulgar fraction one half: No
    EXPECT_TRUE(is_alphanumeric(U'\u0663')); // Arabic-Indic digit three: Nd
    EXPECT_FALSE(is_alphanumeric(U'_'));
    EXPECT_FALSE(is_alphanumeric(U'\uFFFD'));
}

TEST(Unicode, AsciiWhiteSpaceIsTabToCarriageReturnAndSpace)
{
    // White_Space holds U+0009..U+000D and U+0020 of ASCII; not the separators U+001C..U+001F, nor NUL.
    for (char32_t cp = 0; cp < 0x80; ++cp) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        // SCOPED_TRACE gets the number because a control character would not be readable in the
        // output.
        EXPECT_EQ(is_white_space(cp), cp == 0x20 || (cp >= 0x09 && cp <= 0x0D));
    }
    EXPECT_TRUE(is_white_space(U'\u00A0'));
}

TEST(Unicode, TrimRemovesWhiteSpaceAtBothEndsOnly)
{
    // Trimming works on whole code points: U+3000 takes three bytes, and the blank between a and b
    // stays.
    EXPECT_EQ(trim_white_space("\u3000 a b\t\n"), "a b");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
    EXPECT_EQ(trim_white_space("x\xC2\x85"), "x");
}

} // namespace
} // namespace quillmar::core
