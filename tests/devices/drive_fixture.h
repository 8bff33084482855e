// A drive table of small images made in the test, registered through a drives.json named by QUILLMAR_DRIVES with
// discovery off:
//   C:  the system volume (disk 0, partition 2, holds "/"), an unformatted image mounted at <dir>/croot
//   D:  a folder tree at <dir>/droot (no device content), for the live walk
//   E:  a FAT32 image, removable
//   F:, G:  the FAT16 and NTFS partitions of the whole-disk image that is disk 1
//   H:  an exFAT image
//   I:  a window of disk 1 at G:'s start with no partition number, so only its disk extent places it
// The images are made once per test program.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "platform/test_images.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::devices::testing_support {

struct DriveImages {
    quillmar::testing::TempDir dir;
    std::string fat32;
    std::string disk;
    std::vector<std::uint64_t> starts;
    std::string exfat;
    std::string system;
    std::string drives_json;

    DriveImages()
    {
        using quillmar::testing::ImageFs;
        fat32 = quillmar::testing::make_volume_image(dir.path() + "/fat32.img", ImageFs::Fat32, 34);
        const auto fat16 = quillmar::testing::make_volume_image(dir.path() + "/fat16.img", ImageFs::Fat16, 16);
        const auto ntfs = quillmar::testing::make_volume_image(dir.path() + "/ntfs.img", ImageFs::Ntfs, 8);
        disk = dir.path() + "/disk.img";
        starts = quillmar::testing::make_disk_image(disk, { fat16, ntfs }, { 0x0e, 0x07 });
        exfat = quillmar::testing::make_volume_image(dir.path() + "/exfat.img", ImageFs::Exfat, 8);
        system = dir.write_file("system.img", std::vector<std::uint8_t>(1 << 20, 0));
        dir.write_text("croot/etc/hostname", "box\n");
        dir.write_text("droot/readme.txt", "x");
        const std::string d = dir.path();
        drives_json = dir.write_text("drives.json",
            R"({"auto": false, "system_disk": 0,
  "disks": [{"number": 0, "device": ")"
                + system + R"(", "bus": "SATA", "model": "System Disk"},
            {"number": 1, "device": ")"
                + disk + R"(", "letters": ["F", "G"]}],
  "drives": [
    {"letter": "C", "device": ")"
                + system + R"(", "mount": ")" + d + R"(/croot", "fs": "ext4", "disk": 0,
     "partition": 2, "system": true},
    {"letter": "D", "device": ")"
                + system + R"(", "mount": ")" + d + R"(/droot", "fs": "ext4"},
    {"letter": "E", "device": ")"
                + fat32 + R"(", "type": "Removable", "label": "CARD"},
    {"letter": "H", "device": ")"
                + exfat + R"("},
    {"letter": "I", "device": ")"
                + disk + R"(", "disk": 1, "offset": )" + std::to_string(starts[1]) + R"(, "length": 8388608}]})");
    }
};

/// The images for the whole test program, made on first use.
inline DriveImages& drive_images()
{
    static DriveImages images;
    return images;
}

/// Points QUILLMAR_DRIVES at the images' drives.json for one test.
class DriveTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        images = &drive_images();
        env.set("QUILLMAR_DRIVES", images->drives_json);
        platform::reload_drive_table();
    }
    void TearDown() override { platform::reload_drive_table(); }

    DriveImages* images { nullptr };
    quillmar::testing::ScopedEnv env;
};

} // namespace quillmar::devices::testing_support
