/*
 * Pins how an inode text is sorted into a form and read into numbers, and how such a text is made
 * fit for a temporary file name. The forms are tried in order, so a text that fails one may still
 * be taken by a later one.
 */
#include "tasks/inode_reference.h"

#include <gtest/gtest.h>

namespace quillmar::tasks {
namespace {

TEST(InodeReference, ReadsTheFirstFormThatFits)
{
    struct Row {
        std::string_view text;
        InodeForm form;
    };
    // "exfat:-1:5" is no exFAT key because of its sign, but its dash makes it a dashed address.
    // 18446744073709551615 is the largest 64-bit value; one more no longer fits a record number
    // and falls through to a TSK address, as does "42" with blanks around it.
    const Row rows[] = {
        { "fat32:905:1536", InodeForm::Fat32Key },
        { "fat32:+5:+10", InodeForm::Fat32Key },
        { "fat32:x:1", InodeForm::Unusable },
        { "exfat:nc:12:2278", InodeForm::ExfatKey },
        { "exfat:fat:12:3:100", InodeForm::ExfatKey },
        { "exfat:0:99", InodeForm::ExfatKey },
        { "exfat:-1:5", InodeForm::DashedAddress },
        { "42", InodeForm::RecordNumber },
        { "+42", InodeForm::RecordNumber },
        { "18446744073709551615", InodeForm::RecordNumber },
        { "18446744073709551616", InodeForm::TskAddress },
        { "128-128-1", InodeForm::DashedAddress },
        { "-", InodeForm::DashedAddress },
        { "-h", InodeForm::DashedAddress },
        { " 42 ", InodeForm::TskAddress },
        { "+", InodeForm::Unusable },
        { "*", InodeForm::Unusable },
        { "", InodeForm::Unusable },
        { "fat:1:2", InodeForm::Unusable },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(read_inode_reference(row.text).form, row.form);
    }
    EXPECT_EQ(read_inode_reference("+42").record_number, 42U);
    const auto fat32 = read_inode_reference("fat32:905:1536").fat32;
    EXPECT_EQ(fat32.cluster, 905U);
    EXPECT_EQ(fat32.size, 1536U);
    const auto exfat = read_inode_reference("exfat:nc:12:3:2278").exfat;
    EXPECT_EQ(exfat.first_cluster, 12U);
    EXPECT_EQ(exfat.offset, 3U);
    EXPECT_EQ(exfat.size, 2278U);
    EXPECT_TRUE(exfat.no_fat_chain);
}

TEST(InodeReference, TempNamePartsStayOneFileName)
{
    EXPECT_EQ(temp_name_part("128-128-1"), "128_128_1");
    EXPECT_EQ(temp_name_part("../../x-1"), ".._.._x_1");
    // The length 7 is given because the text holds a NUL, where a plain literal would end.
    EXPECT_EQ(temp_name_part(std::string_view("a\\b\0c\n-", 7)), "a_b_c__");
    EXPECT_EQ(replace_ascii_char("a-b-c", '-', '+'), "a+b+c");
}

} // namespace
} // namespace quillmar::tasks
