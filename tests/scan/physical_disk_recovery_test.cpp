// The physical-disk road end to end through run_scan on the whole-disk test image as disk 1, its FAT32 partition
// as E: and its NTFS partition as F:, with the real engines, TestDisk and ddrescue; carving is recorded.
#include "scan/physical_disk_recovery.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture_volume.h"
#include "scan/scan_driver.h"
#include "scan/scan_summary.h"
#include "support/text_files.h"

namespace quillmar::scan {
namespace {

namespace fs = std::filesystem;

class DiskRecovery : public testing::FixtureVolumeTest {
protected:
    void use_disk(const std::vector<std::string>& letters, std::optional<int> system_disk)
    {
        auto fixture = testing::load_fixture("disk");
        ASSERT_TRUE(fixture) << fixture.error().message;
        m_fixture = std::move(*fixture);
        m_source_sha = testing::file_sha256(m_fixture.image_path);
        nlohmann::json table = { { "auto", false },
            { "disks", { { { "number", 1 }, { "device", m_fixture.image_path }, { "letters", letters } } } } };
        if (system_disk)
            table["system_disk"] = *system_disk;
        m_drives = testing::TestDrives::from_json(table.dump());
    }

    void TearDown() override { EXPECT_EQ(testing::file_sha256(m_fixture.image_path), m_source_sha); }

    std::string m_source_sha;
};

TEST_F(DiskRecovery, QuickScanOfEachLetterIsEnoughWhenItFindsSomething)
{
    ASSERT_NO_FATAL_FAILURE(use_disk({ "E", "F" }, std::nullopt));
    auto& carvings = record_carvings();
    const std::string id = run_task("quick", "device", "\\\\.\\PhysicalDrive1");
    // The deleted files of both partitions, from their own volume scans.
    EXPECT_TRUE(m_harness.node_at(id, "/E:/Deleted/old budget.txt"));
    EXPECT_TRUE(m_harness.node_at(id, "/F:/Deleted/Work/gone.bin"));
    EXPECT_TRUE(carvings.empty());
    m_harness.expect_texts_in_order({
        { "MSG|detectingPartitions", 0.02 },
        { "MSG|queryingPartitions|1", 0.03 },
        { "PHASE|scanPhasePrepare|\\\\.\\PhysicalDrive1|MSG|foundPartitions|E:, F:|quick", 0.04 },
        { "MSG|volumeScan|E|1|2", 0.05 },
    });
    EXPECT_FALSE(fs::exists(fs::path(task_work_folder(id).value()) / "testdisk.log"));
}

TEST_F(DiskRecovery, DeepScanAnalysesCarvesEachLetterAndImagesTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(use_disk({ "E", "F" }, std::nullopt));
    auto& carvings = record_carvings();
    const std::string id = run_task("deep", "device", "\\\\.\\PhysicalDrive1");
    const fs::path work = task_work_folder(id).value();
    EXPECT_TRUE(fs::is_regular_file(work / "testdisk.log"));

    ASSERT_EQ(carvings.size(), 2u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec_E");
    EXPECT_EQ(carvings[0].drive_prefix, "E:");
    EXPECT_EQ(carvings[0].source.path, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(carvings[0].source.partition, 1u);
    EXPECT_EQ(carvings[0].time_limit, std::chrono::seconds(1440)); // the letter's own scan found some
    EXPECT_EQ(carvings[1].output_name, "01_raw_photorec_F");
    // Each letter's volume has its file system: only its free space is carved.
    EXPECT_EQ(carvings[0].space, tools::CarveSpace::Free);
    EXPECT_EQ(carvings[1].space, tools::CarveSpace::Free);
    EXPECT_DOUBLE_EQ(carvings[1].band.lo, 0.60);

    // ddrescue copied the disk itself, not the drive text, and the copy was scanned.
    EXPECT_EQ(testing::file_sha256((work / "ddrescue_partial.img").string()), m_source_sha);
    EXPECT_TRUE(fs::is_directory(work / "01_raw_photorec.1"));
    m_harness.expect_texts_in_order({
        { "MSG|analyzingPartitions", 0.32 },
        { "MSG|checkingBadSectors", 0.87 },
    });
    const auto texts = m_harness.events.progress_texts();
    EXPECT_TRUE(std::any_of(
        texts.begin(), texts.end(), [](const std::string& text) { return text.starts_with("MSG|fusionComplete|"); }));
}

// A disk without a letter to scan is carved as the raw device it is: all of it.
TEST_F(DiskRecovery, ADiskWithoutLettersIsCarvedWhole)
{
    ASSERT_NO_FATAL_FAILURE(use_disk({}, std::nullopt));
    auto& carvings = record_carvings();
    (void)run_scan(m_harness.context, m_harness.create_task("quick", "device", "\\\\.\\PhysicalDrive1"));
    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec");
    EXPECT_EQ(carvings[0].source.path, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(carvings[0].space, tools::CarveSpace::Whole);
}

TEST_F(DiskRecovery, AProtectedSystemDiskSkipsItsSystemLetter)
{
    ASSERT_NO_FATAL_FAILURE(use_disk({ "C" }, 1));
    auto& carvings = record_carvings();
    run_task("quick", "device", "\\\\.\\PhysicalDrive1");
    EXPECT_TRUE(carvings.empty());
    m_harness.expect_texts_in_order({
        { "MSG|sysDiskDetected", 0.02 },
        { "MSG|skippedSystemPart|C:", 0.03 },
        { "MSG|noScannablePart", 0.04 },
        { "MSG|sysDiskCompleteNone", 0.96 },
    });
}

} // namespace
} // namespace quillmar::scan
