/*
 * Feeds JSON text to the row parser for volumes, disks and partitions. A single object and an
 * array both become a list of rows, and a fault anywhere empties the whole list.
 */
#include "devices/query_rows.h"

#include <gtest/gtest.h>

namespace quillmar::devices {
namespace {

TEST(QueryRows, ReadsOneObjectOrAnArrayInOrder)
{
    // A JSON null reads like a missing field, and an unknown field is skipped even when its value
    // is nested.
    const auto one = parse_ps_rows<PsVolume>(
        R"({"DriveLetter":"C","FileSystemLabel":null,"FileSystem":"NTFS","Size":107374182400,"DriveType":"Fixed","Extra":[1,{"a":2}]})");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].drive_letter, "C");
    EXPECT_EQ(one[0].file_system_label, std::nullopt);
    EXPECT_EQ(one[0].file_system, "NTFS");
    EXPECT_EQ(one[0].size, 107374182400u);
    EXPECT_EQ(one[0].drive_type, "Fixed");

    // 18446744073709551615 is the largest 64-bit unsigned value; going through a `double` would
    // lose its last digits.
    const auto two = parse_ps_rows<PsVolume>(
        "\n [{\"DriveLetter\":\"D\"},{\"DriveLetter\":\"E\",\"Size\":18446744073709551615}] \r\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].drive_letter, "D");
    EXPECT_EQ(two[0].file_system_label, std::nullopt);
    EXPECT_EQ(two[1].size, 18446744073709551615u);

    const auto disks = parse_ps_rows<PsDisk>(R"({"DeviceID":"\\\\.\\PHYSICALDRIVE1","BusType":"USB","Size":0})");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].device_id, "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(disks[0].friendly_name, std::nullopt);

    const auto parts = parse_ps_rows<PartInfo>(
        R"([{"DriveLetter":"C","IsBoot":true,"IsSystem":false,"DiskNumber":0,"Type":"Basic"}])");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].is_boot, true);
    EXPECT_EQ(parts[0].is_system, false);
    EXPECT_EQ(parts[0].disk_number, 0u);
}

TEST(QueryRows, AnyFaultGivesNoRows)
{
    // Good rows are not kept when a later one is bad, as with the array that ends in 3. Values are
    // not converted: a quoted number is no size, and a number is no letter. A repeated field is
    // refused too, not settled by the first or last value.
    const char* answers[] = {
        "",
        R"({"DriveLetter":"C","Size":-1})",
        R"({"DriveLetter":"C","Size":1.5})",
        R"([{"DriveLetter":"C"}] x)",
        R"({"DriveLetter":"C","DriveLetter":"D"})",
        R"({"DriveLetter":5})",
        R"({"DriveLetter":"C","Size":"12"})",
        R"([{"DriveLetter":"C"}, 3])",
        R"([{"DriveLetter":"C"})",
        "null",
        "\"C\"",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        EXPECT_TRUE(parse_ps_rows<PsVolume>(answer).empty());
    }
    EXPECT_TRUE(parse_ps_rows<PartInfo>(R"({"IsBoot":"true"})").empty());
    // A valid empty array gives the same result as a fault.
    EXPECT_TRUE(parse_ps_rows<PsDisk>("[]").empty());
}

} // namespace
} // namespace quillmar::devices
