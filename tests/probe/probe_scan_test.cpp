/*
 * Checks how a typed folder is turned into a drive letter and the path to scan, using a temporary
 * directory registered as the mount of E:.
 */
#include "probe/probe_scan.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::probe {
namespace {

TEST(ProbeScanPath, ANativeFolderBelowAMountIsScannedInItsDriveForm)
{
    quillmar::testing::TempDir mount;
    std::filesystem::create_directories(mount.path() + "/Data/Sub");
    const quillmar::testing::TempDir device;
    const quillmar::testing::TestDrives drives({ { 'E', device.write_text("volume.img", "volume"), mount.path() } });
    struct Row {
        const char* name;
        std::string folder;
        std::optional<char> letter;
        std::string scanned;
    };
    // The letter comes back in upper case even where the typed path keeps its lower-case e:. The
    // dot step is resolved before the path is rebuilt below E:, and a folder without a letter is
    // returned unchanged.
    const Row rows[] = {
        { "drive form kept as typed", "e:\\Data", 'E', "e:\\Data" },
        { "native folder below the mount", mount.path() + "/Data/Sub", 'E', "E:\\Data\\Sub" },
        { "native folder through a dot step", mount.path() + "/Data/../Data", 'E', "E:\\Data" },
        { "a native folder that does not exist", mount.path() + "/Gone", std::nullopt, mount.path() + "/Gone" },
        { "outside every mount", "/", std::nullopt, "/" },
        { "empty", "", std::nullopt, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(probe_drive_letter(row.folder), row.letter);
        EXPECT_EQ(probe_scan_path(row.folder), row.scanned);
    }
}

} // namespace
} // namespace quillmar::probe
