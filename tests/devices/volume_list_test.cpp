#include "devices/volume_list.h"

#include <gtest/gtest.h>

#include "devices/drive_fixture.h"
#include "devices/fs_kind.h"
#include "support/result_matchers.h"

namespace quillmar::devices {
namespace {

using core::ErrorCode;
using testing::IsError;
using testing_support::DriveTableTest;

TEST_F(DriveTableTest, ListNamesEveryVolumeWithItsFileSystemThenTheDisks)
{
    const auto list = list_volumes_and_disks();
    struct Row {
        const char* id;
        const char* name;
        const char* filesystem;
        bool removable;
        bool system;
    };
    const Row expected[] = {
        { "vol_C", "C: Disk (ext4)", "ext4", false, true },
        { "vol_D", "D: Disk (ext4)", "ext4", false, false },
        { "vol_E", "E: USB (FAT32)", "FAT32", true, false },
        { "vol_F", "F: Disk (FAT)", "FAT", false, false },
        { "vol_G", "G: Disk (NTFS)", "NTFS", false, false },
        { "vol_H", "H: Disk (exFAT)", "exFAT", false, false },
        { "vol_I", "I: Disk (NTFS)", "NTFS", false, false },
    };
    ASSERT_EQ(list.size(), std::size(expected) + 2);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].filesystem, expected[i].filesystem);
        EXPECT_EQ(list[i].is_removable, expected[i].removable);
        EXPECT_EQ(list[i].is_system, expected[i].system);
        EXPECT_EQ(list[i].kind, "volume");
    }
    EXPECT_EQ(list[2].size_bytes, 34u << 20); // the device length
    EXPECT_EQ(list[2].raw_path, "\\\\.\\E:");
    EXPECT_EQ(list[3].size_bytes, 16u << 20);

    EXPECT_EQ(list[7].id, "pd0");
    EXPECT_EQ(list[7].name, "System Disk [SATA]");
    EXPECT_EQ(list[8].id, "pd1");
    EXPECT_EQ(list[8].name, "Disk image [Unknown]");
    EXPECT_EQ(list[8].path, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(list[8].size_bytes, images->starts[1] + (8u << 20));
    EXPECT_FALSE(list[8].is_system);
}

TEST_F(DriveTableTest, FileSystemKindsByNameAndByBootSector)
{
    EXPECT_EQ(detect_fs_kind('g'), FsKind::Ntfs);
    EXPECT_EQ(detect_fs_kind('E'), FsKind::Fat32);
    EXPECT_EQ(detect_fs_kind('F'), FsKind::Fat);
    EXPECT_EQ(detect_fs_kind('H'), FsKind::Exfat);
    EXPECT_EQ(detect_fs_kind('C'), FsKind::Unknown); // ext4 by name, zeros on disk
    EXPECT_EQ(detect_fs_kind('Q'), FsKind::Unknown);

    EXPECT_EQ(*probe_volume_fs_kind('f'), FsKind::Fat);
    EXPECT_EQ(*probe_volume_fs_kind('I'), FsKind::Ntfs);
    EXPECT_EQ(*probe_volume_fs_kind('C'), FsKind::Unknown);
    EXPECT_THAT(probe_volume_fs_kind('Q'), IsError(ErrorCode::NotFound));
}

TEST(FsKind, BootSectorFieldsDecideInOrder)
{
    const auto sector_with = [](std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
        std::vector<std::uint8_t> sector(512, 0);
        for (const auto& [offset, text] : fields)
            std::copy(text.begin(), text.end(), sector.begin() + static_cast<std::ptrdiff_t>(offset));
        return sector;
    };
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 3, "NTFS    " }, { 82, "FAT32   " } })), FsKind::Ntfs);
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 54, "FAT12   " } })), FsKind::Unknown);
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 82, "FAT16   " } })), FsKind::Fat);
    const auto exfat = sector_with({ { 3, "EXFAT   " } });
    EXPECT_EQ(fs_kind_of_boot_sector(core::Bytes(exfat).first(89)), FsKind::Unknown);
    EXPECT_EQ(parse_fs_kind(" ntfs "), FsKind::Ntfs);
    EXPECT_EQ(parse_fs_kind("exFAT"), FsKind::Exfat);
    EXPECT_EQ(parse_fs_kind("ext4"), std::nullopt);
    EXPECT_EQ(fs_kind_text(FsKind::Exfat), "EXFAT");
    EXPECT_EQ(fs_kind_text(FsKind::Unknown), std::nullopt);
}

TEST(VolumeList, RowsBecomeEntries)
{
    PsVolume cdrom;
    cdrom.drive_letter = " f ";
    cdrom.drive_type = "CDROM";
    PsVolume blank;
    blank.drive_letter = "  ";
    const auto volumes = volume_rows_to_entries({ cdrom, blank });
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "F: Disk (Unknown)");
    EXPECT_FALSE(volumes[0].is_removable);

    PsDisk usb;
    usb.device_id = "\\\\.\\PHYSICALDRIVE1";
    usb.bus_type = "USB";
    PsDisk empty_bus;
    empty_bus.device_id = "\\\\.\\physicaldrive+2";
    empty_bus.friendly_name = "";
    empty_bus.bus_type = "";
    PsDisk no_digits;
    no_digits.device_id = "\\\\.\\PHYSICALDRIVE";
    const auto disks = disk_rows_to_entries({ usb, empty_bus, no_digits });
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].id, "pd1");
    EXPECT_EQ(disks[0].name, "Physical Drive 1 [USB]");
    EXPECT_TRUE(disks[0].is_removable);
    EXPECT_EQ(disks[0].bus_type, "USB");
    EXPECT_EQ(disks[1].name, "Physical Drive 2 []");

    PartInfo data;
    data.drive_letter = "d";
    data.type = "Basic";
    EXPECT_EQ(system_letter_of_partition(data), std::nullopt);
    data.drive_letter = "c";
    EXPECT_EQ(system_letter_of_partition(data), 'C');
    PartInfo efi;
    efi.drive_letter = "z";
    efi.type = "System";
    EXPECT_EQ(system_letter_of_partition(efi), 'Z');
}

} // namespace
} // namespace quillmar::devices
