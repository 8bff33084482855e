// The FAT engine on a drive letter: the FAT32 partition of the whole-disk test image, registered as F: through the
// drive table and read unmounted, scanned and exported by its device path.
#include <map>

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "fat/fat_export.h"
#include "fat/fat_scan.h"
#include "ipc/export_route.h"
#include "ipc/messages.h"
#include "support/fixture_drives.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/service_link_scope.h"
#include "support/temp_dir.h"

namespace quillmar::fat {
namespace {

using devices::ProgressBand;
using quillmar::testing::IsOk;
using quillmar::testing::NullProgress;

// Compares the scan with the fixture's own list of files: live ones must be absent from the
// result, deleted ones present with the right kind, and deleted files must also export to content
// with the recorded hash.
TEST(FatDrive, ScansAndExportsTheFat32PartitionOfADiskByItsLetter)
{
    const auto drives = quillmar::testing::FixtureDrives::install();
    ASSERT_THAT(drives, IsOk());
    const quillmar::testing::Fixture& disk = (*drives)->disk;

    NullProgress progress;
    FatScanOptions options;
    options.orphan_scan = true;
    const auto items = scan_fat_deleted('F', options, ProgressBand {}, progress);
    ASSERT_THAT(items, IsOk());
    // Keyed by upper-case path so that the lookup does not depend on letter case. If two items
    // fold to the same key, the first one stays.
    std::map<std::string, FatFoundItem> found;
    for (const FatFoundItem& item : *items)
        found.emplace(core::ascii_to_upper(item.path), item);

    quillmar::testing::TempDir out;
    std::size_t deleted_files = 0;
    for (const quillmar::testing::FixtureFile& file : disk.files) {
        // The fixture lists files of the whole disk, but F: covers just this partition.
        if (file.partition != 1)
            continue;
        SCOPED_TRACE(file.path);
        const auto it = found.find(core::ascii_to_upper("F:" + file.path));
        if (!file.deleted) {
            EXPECT_EQ(it, found.end());
            continue;
        }
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.folder, file.folder);
        // A folder is checked for presence and kind only; size and content are compared for files.
        if (file.folder)
            continue;
        ++deleted_files;
        EXPECT_EQ(it->second.size, file.size);
        // Names the output by cluster number, so nothing from the recovered path reaches the host
        // file system.
        const std::string name = std::to_string(it->second.first_cluster);
        // The lower-case letter is deliberate: the scan used 'F', and both must reach the same
        // drive. Without an image path the export reads the registered device.
        const auto report
            = export_fat32_local('f', it->second.first_cluster, it->second.size, out.path() + "/" + name, std::nullopt);
        ASSERT_THAT(report, IsOk());
        EXPECT_TRUE(report->is_complete());
        ASSERT_TRUE(file.sha256.has_value());
        EXPECT_EQ(core::sha256_hex(core::Bytes(out.read_file(name))), *file.sha256);
    }
    // Guards against a fixture with hardly any deleted files, where the loop would pass without
    // checking much.
    EXPECT_GE(deleted_files, 3u);
    // The letter of a partition the table lacks is refused by the open.
    EXPECT_THAT(scan_fat_deleted('Q', options, ProgressBand {}, progress),
        quillmar::testing::IsError(core::ErrorCode::NotFound));
}

// Uses a default-constructed route, so the request travels over the real link to the test server
// and not through a fake. The letter goes in as 'f' and must arrive as "F", with cluster, size and
// destination unchanged.
TEST(FatDrive, DefaultFat32ExportAsksTheServiceWhenNotElevated)
{
    quillmar::testing::ServiceLinkScope link;
    const std::string fat_destination = link.folder() + "/out/fat.bin";
    const auto report = export_fat32_file('f', 1234, 5000, fat_destination, std::nullopt, ipc::ExportRoute());
    ASSERT_THAT(report, IsOk());
    // Has to stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(link.server().requests().empty());
    EXPECT_EQ(
        link.server().requests().back(), ipc::IpcRequest(ipc::ExportFat32Request { "F", 1234, 5000, fat_destination }));
}

} // namespace
} // namespace quillmar::fat
