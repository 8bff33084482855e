// The carving a deep folder scan falls back to, end to end: the fat32 test image as the fixed drive E:, a FAT engine
// that finds nothing below E:\Data, and the real PhotoRec, whose files show up below "/Lost/" and below the folder.
#include "scan/folder_carving.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/json_parser.h"
#include "fixture_volume.h"
#include "scan/scan_driver.h"
#include "scan/scan_summary.h"
#include "support/text_files.h"
#include "tools/carve_results.h"
#include "tools/carved_files.h"

namespace quillmar::scan {
namespace {

using testing::below;

class FolderCarving : public testing::FixtureVolumeTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside use_fixture returns from that function alone; the wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32"));
        // The replaced engine reports success with an empty list, not an error, so the scan goes
        // on as after a search that found nothing.
        m_harness.context.routes.fat_folder_scan
            = [](char, std::string_view, const fat::FatScanOptions&, devices::ScanProgressSink&) {
                  return core::Result<std::vector<fat::FatFoundItem>>(std::vector<fat::FatFoundItem> {});
              };
    }

    // A deep scan of E:\Data that ends completed, with a file planted in its working folder before it starts.
    std::string run_deep(const std::string& planted_relative)
    {
        // The task comes first because its id names the working folder in which the file is
        // planted; run_scan must come after both.
        const std::string id = m_harness.create_task("deep", "folder", "E:\\Data");
        const std::filesystem::path planted = std::filesystem::path(task_work_folder(id).value()) / planted_relative;
        std::filesystem::create_directories(planted.parent_path());
        // The bytes open with the PNG signature, so by its content the planted file could pass for
        // a carved picture. What sets it apart is its place outside PhotoRec's result folder.
        std::ofstream(planted) << "\x89PNG\r\n\x1a\n not carved by anyone";
        const auto result = run_scan(m_harness.context, id);
        EXPECT_TRUE(result) << (result ? "" : foundation::fmt_app_error(result.error()));
        EXPECT_EQ(m_harness.task(id).status, "completed");
        return id;
    }
};

TEST_F(FolderCarving, PhotorecCarvesTheDeletedPictureIntoLostAndBelowTheFolder)
{
    const testing::FixtureFile* picture = m_fixture.find("\\Data\\lost picture.png");
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->sha256);
    // Taken before the scan and compared at the end, to show that scanning and carving left the
    // source image unchanged.
    const std::string source_digest = testing::file_sha256(m_fixture.image_path);

    const std::string id = run_deep("volume_mirror/volume.img");
    const std::filesystem::path task_folder = task_work_folder(id).value();
    const std::string planted = (task_folder / "volume_mirror" / "volume.img").string();

    std::optional<testing::FoundNode> lost;
    // The planted path is checked against every file node, but the digest is compared below /Lost/
    // alone: the same carved file is also listed below /E/Data, and that node would match too.
    for (const testing::FoundNode& node : m_harness.file_nodes(id)) {
        EXPECT_NE(node.recoverable_path, planted) << node.tree_path;
        if (node.tree_path.starts_with("/Lost/") && testing::file_sha256(node.recoverable_path) == *picture->sha256)
            lost = node;
    }
    ASSERT_TRUE(lost) << ::testing::PrintToString(m_harness.file_paths(id));
    // PhotoRec chooses the file's name itself, so the test takes it from the node found by digest
    // and builds both expected paths from it.
    const std::string name = std::filesystem::path(lost->recoverable_path).filename().string();
    EXPECT_EQ(lost->tree_path, "/Lost/Images/01_raw_photorec.1/" + name);
    EXPECT_TRUE(lost->deleted);
    // Below the scanned folder the name stands without the Images and result folder parts. Both
    // nodes must point at the same file on disk.
    const auto flat = m_harness.node_at(id, "/E/Data/" + name);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->deleted);
    EXPECT_EQ(flat->recoverable_path, lost->recoverable_path);

    // meta.json counts PhotoRec's files, not the planted image.
    const std::filesystem::path results[] = { task_folder / "01_raw_photorec.1" };
    const auto carved = tools::collect_carved_files_below(task_folder, results, std::nullopt);
    const auto meta = core::parse_json(testing::read_text((task_folder / "meta.json").string()));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->at("file_count_raw").get<std::size_t>(), carved.files.size());
    EXPECT_EQ(tools::photorec_result_dirs(task_folder, "01_raw_photorec").size(), 1u);

    m_harness.expect_texts_in_order({
        { "FAT permanently deleted: no indexable items found", 0.93 },
        { "No logical deleted items found, running deep scan...", 0.94 },
        { "MSG|deepContentSearch|\\\\.\\E:", 0.94 },
    });
    // The number of files found is left open; only the text before it is fixed.
    EXPECT_TRUE(m_harness.events.progress_texts().back().starts_with("Deep search completed, found "));
    EXPECT_EQ(testing::file_sha256(m_fixture.image_path), source_digest);
}

TEST_F(FolderCarving, RefusedSystemDiskAndMissingPhotorecCarveNothing)
{
    // Disk 0 is declared the system disk and E: is placed on it, with the fixture image as the
    // device of both. The paths are pasted in without JSON escaping, so a quote or backslash in
    // one would break the table.
    const std::string table = R"({"auto": false, "system_disk": 0,
  "disks": [{"number": 0, "device": ")"
        + m_fixture.image_path + R"("}],
  "drives": [{"letter": "E", "device": ")"
        + m_fixture.image_path + R"(", "mount": ")" + m_mount.path()
        + R"(", "fs": "FAT32", "disk": 0, "partition": 1, "system": true}]})";
    const struct {
        const char* name;
        bool system_disk;
        const char* text;
    } rows[] = {
        { "no PhotoRec", false, "MSG|engineNotFound" },
        { "system disk", true, "MSG|safetyRefused|BLOCKED_SYSTEM_DISK_0" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.system_disk) {
            // Releases the old drives before the new ones are built; a plain assignment would
            // build the new object first and destroy the old one after it.
            m_drives.reset();
            m_drives = testing::TestDrives::from_json(table);
        } else {
            hide_tools();
        }
        m_harness.events.clear();
        // run_deep also expects the status completed, so a carving that cannot run does not fail
        // the task; the reason shows in the last progress text.
        const std::string id = run_deep("ignored.txt");
        EXPECT_EQ(m_harness.events.progress_texts().back(), row.text);
        EXPECT_NEAR(m_harness.events.progress_fractions().back(), 0.94, 1e-9);
        EXPECT_TRUE(tools::photorec_result_dirs(task_work_folder(id).value(), "01_raw_photorec").empty());
    }
}

} // namespace
} // namespace quillmar::scan
