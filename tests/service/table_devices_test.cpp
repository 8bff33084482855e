/*
 * Builds a drive table with the letter E and disk 1, then sends a list of paths through
 * resolve_table_device. Rows with a native path must resolve to it, in either letter case. Rows
 * with null must be refused with an error that quotes the path: trailing folders, entries the
 * table lacks, a signed number, no device prefix.
 */
#include "service/table_devices.h"

#include <gtest/gtest.h>

namespace quillmar::service {
namespace {

TEST(TableDevices, OnlyExactLettersAndDisksOfTheTable)
{
    platform::DriveTable table;
    platform::DriveEntry drive;
    drive.letter = 'E';
    drive.device = "/images/e.img";
    table.drives = { drive };
    platform::DiskEntry disk;
    disk.number = 1;
    disk.device = "/images/disk.img";
    table.disks = { disk };

    struct Row {
        const char* path;
        const char* native; // null when refused
    };
    const Row rows[] = {
        { "\\\\.\\E:", "/images/e.img" },
        { "\\\\.\\e:", "/images/e.img" },
        { "\\\\.\\PhysicalDrive1", "/images/disk.img" },
        { "\\\\.\\PHYSICALDRIVE1", "/images/disk.img" },
        { "\\\\.\\E:\\x", nullptr },
        { "\\\\.\\E:\\Users\\x", nullptr },
        { "\\\\.\\F:", nullptr },
        { "\\\\.\\PhysicalDrive2", nullptr },
        { "\\\\.\\PhysicalDrive+1", nullptr },
        { "\\\\.\\Volume{0000}", nullptr },
        { "E:", nullptr },
        { "/images/e.img", nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto address = resolve_table_device(row.path, table);
        if (row.native == nullptr) {
            // Stops the test here if the path resolved, since the next line reads an error that a
            // resolved result does not hold.
            ASSERT_FALSE(address.has_value());
            EXPECT_EQ(address.error(), std::string("device path not allowed: ") + row.path);
            continue;
        }
        ASSERT_TRUE(address.has_value()) << address.error();
        EXPECT_EQ(address->target.native_path, row.native);
    }
}

} // namespace
} // namespace quillmar::service
