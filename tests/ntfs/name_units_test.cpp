/*
 * Checks that decoding of UTF-16 names stops at a nul and ignores an odd last byte.
 */
#include "ntfs/name_units.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(NameUnits, ReadsUtf16Units)
{
    EXPECT_EQ(utf16_units_until_nul({}), u"");
    const std::vector<std::uint8_t> leading_zero { 0, 0, 'a', 0 };
    EXPECT_EQ(utf16_units_until_nul(leading_zero), u"");
    const std::vector<std::uint8_t> odd { 'a', 0, 'b', 0, 'c' };
    EXPECT_EQ(utf16_units_until_nul(odd), u"ab");
    std::vector<std::uint8_t> value(66 + 6, 0);
    value[66] = 'x';
    value[68] = 'y';
    value[70] = 'z';
    // The name starts at byte 66; skipping its first unit leaves y and z.
    EXPECT_EQ(file_name_units(value, 0, 1, 3), u"yz");
}

} // namespace
} // namespace quillmar::ntfs
