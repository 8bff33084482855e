// The test images registered as drives for the tool suites: E: the FAT32 image, X: the exFAT image, disk 1 the
// whole-disk image with F: (FAT32) and G: (NTFS) as its partitions, N: the NTFS image, and K: a volume whose own
// device holds only zeros but which lies on disk 1 at G:'s start, so only the physical-disk retry can read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::tools::testing_support {

class ToolDrives {
public:
    ToolDrives()
    {
        fat32 = quillmar::testing::load_fixture("fat32").value();
        exfat = quillmar::testing::load_fixture("exfat").value();
        disk = quillmar::testing::load_fixture("disk").value();
        ntfs = quillmar::testing::load_fixture("ntfs").value();
        blank_device = m_dir.write_text("blank.img", "");
        std::filesystem::resize_file(blank_device, disk.partitions.at(1).offset + blank_length);
        const std::string g_start = std::to_string(disk.partitions.at(1).offset);
        const std::string json = R"({"auto": false,
  "disks": [{"number": 1, "device": ")"
            + disk.image_path + R"(", "letters": ["F", "G"]}],
  "drives": [
    {"letter": "E", "device": ")"
            + fat32.image_path + R"(", "type": "Removable"},
    {"letter": "X", "device": ")"
            + exfat.image_path + R"(", "type": "Removable"},
    {"letter": "N", "device": ")"
            + ntfs.image_path + R"("},
    {"letter": "K", "device": ")"
            + blank_device + R"(", "disk": 1, "offset": )" + g_start + R"(, "length": )" + std::to_string(blank_length)
            + R"(}]})";
        m_env.set("QUILLMAR_DRIVES", m_dir.write_text("drives.json", json));
        platform::reload_drive_table();
    }
    ~ToolDrives() { platform::reload_drive_table(); }

    quillmar::testing::Fixture fat32;
    quillmar::testing::Fixture exfat;
    quillmar::testing::Fixture disk;
    quillmar::testing::Fixture ntfs;
    std::string blank_device;
    static constexpr std::uint64_t blank_length = 8 << 20;

private:
    quillmar::testing::TempDir m_dir;
    quillmar::testing::ScopedEnv m_env;
};

/// The manifest path in fls's form: '/' separators, the name as fls shows it.
inline std::string fls_form(const quillmar::testing::FixtureFile& file)
{
    std::string path = file.tsk_path.empty() ? file.path : file.tsk_path;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace quillmar::tools::testing_support
