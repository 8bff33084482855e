#include "core/unicode.h"

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(Unicode, FullCaseMappingChangesLengthWhereUnicodeSaysSo)
{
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
    EXPECT_FALSE(is_white_space(U'\u200B'));
    EXPECT_TRUE(is_alphanumeric(U'a'));
    EXPECT_TRUE(is_alphanumeric(U'\u4E2D'));
    EXPECT_TRUE(is_alphanumeric(U'\u00BD')); // vulgar fraction one half: No
    EXPECT_TRUE(is_alphanumeric(U'\u0663')); // Arabic-Indic digit three: Nd
    EXPECT_FALSE(is_alphanumeric(U'_'));
    EXPECT_FALSE(is_alphanumeric(U'\uFFFD'));
}

TEST(Unicode, TrimRemovesWhiteSpaceAtBothEndsOnly)
{
    EXPECT_EQ(trim_white_space("\u3000 a b\t\n"), "a b");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
    EXPECT_EQ(trim_white_space("x\xC2\x85"), "x");
}

} // namespace
} // namespace quillmar::core
