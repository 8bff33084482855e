// The folder scan's driver: the drive-root shortcut, the steps before the branches (prepare, existing files,
// administrator tip, Recycle Bin), letters without a mount folder and the unrecognised file system.
#include "scan/folder_scan.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "scan/scan_driver.h"
#include "support/log_capture.h"

namespace quillmar::scan {
namespace {

using testing::ElevatedAs;

// A drive E: of a given file system and type whose device holds nothing, with engines that find nothing and no
// outside tools, so that whatever the folder scan does is quick.
class FolderScanDriver : public testing::FixtureVolumeTest {
protected:
    void SetUp() override
    {
        hide_tools();
        // The engine answers through the sender, not by its return value; an empty output stands
        // for a search that found nothing.
        m_harness.context.routes.ntfs_folder_scan
            = [this](ntfs::NtfsScanSender sender, std::string folder, std::chrono::nanoseconds, bool) {
                  // The folder is recorded before the answer is sent, so it is already in the list
                  // when the scan receives the output.
                  m_ntfs_folders.push_back(std::move(folder));
                  (void)sender.send(ntfs::FolderScanOutput {});
              };
        m_harness.context.routes.fat_folder_scan
            = [](char, std::string_view, const fat::FatScanOptions&, devices::ScanProgressSink&) {
                  return core::Result<std::vector<fat::FatFoundItem>>(std::vector<fat::FatFoundItem> {});
              };
        // Builds one volume route per file system. The returned lambda keeps its own copies of
        // this and road, so it stays usable after SetUp returns; road views a string literal,
        // which lives as long as the program.
        auto record = [this](std::string_view road) {
            return [this, road](ScanContext&, const std::string&, const std::string& source,
                       const devices::VolumeSource&, const ScanPhasePlan& plan) {
                // The call is noted and success is returned at once, so a test sees which road was
                // taken and with which plan while no volume is read.
                m_volumes.push_back({ std::string(road), source, plan });
                return foundation::AppResult<void>();
            };
        };
        m_harness.context.routes.exfat_volume = record("exfat");
        m_harness.context.routes.fat_volume = record("fat");
        m_harness.context.routes.ntfs_volume = record("ntfs");
    }

    enum class Mounted { Yes, No };

    // Makes E: the one drive of the table. The file system is only what the table claims, which
    // lets a test choose a branch of the scan by name without a real volume of that kind.
    void use_drive(const std::string& fs, const std::string& type, Mounted mounted = Mounted::Yes)
    {
        // The previous table must be gone before the next one is built, as rows call this
        // repeatedly on the same fixture.
        m_drives.reset();
        std::optional<std::string> mount_folder;
        if (mounted == Mounted::Yes)
            mount_folder = m_mount.path();
        // The device is a file of 4096 zero bytes. With Mounted::No the mount folder stays
        // nullopt, which is the case of a letter that has a volume but no place to list files
        // from.
        m_drives = std::make_unique<testing::TestDrives>(std::vector<testing::TestDrive> {
            { 'E', m_empty.write_text("e.img", std::string(4096, '\0')), mount_folder, fs, type } });
    }

    // The prepare text marks the folder road: the root test expects it when a row is scanned as a
    // folder, and expects it missing when the row goes to a volume route.
    bool sent_prepare_text() const
    {
        for (const std::string& text : m_harness.events.progress_texts()) {
            if (text.starts_with("PHASE|scanPhasePrepare|"))
                return true;
        }
        return false;
    }

    struct VolumeCall {
        std::string road;
        std::string source;
        ScanPhasePlan plan;
    };
    // Filled by the three volume routes. Tests that loop over rows clear it first, so that a size
    // of 1 means one call in that row.
    std::vector<VolumeCall> m_volumes;
    std::vector<std::string> m_ntfs_folders; ///< the folders the NTFS folder engine was asked to scan
};

TEST_F(FolderScanDriver, DriveRootsOfExfatAndOfRemovableFatAreScannedAsVolumes)
{
    const struct {
        const char* fs;
        const char* type;
        const char* folder;
        bool deep;
        const char* road; ///< empty: scanned as a folder
        ScanPhasePlan plan;
    } rows[] = {
        { "exFAT", "Fixed", "E:\\", false, "exfat", plan_exfat_quick() },
        { "exFAT", "Removable", "E:/", true, "exfat", plan_exfat_deep() },
        { "exFAT", "Fixed", " E: ", false, "exfat", plan_exfat_quick() },
        { "exFAT", "Fixed", "E:\\\\", false, "exfat", plan_exfat_quick() },
        { "exFAT", "Fixed", "E:\\/", false, "", {} },
        { "FAT32", "Removable", "E:\\", false, "fat", plan_removable_fat_quick() },
        { "FAT", "Removable", "E:\\", true, "fat", plan_removable_fat_deep() },
        { "FAT32", "Fixed", "E:\\", false, "", {} },
        { "NTFS", "Removable", "E:\\", false, "", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fs) + " " + row.type + " '" + row.folder + "'");
        use_drive(row.fs, row.type);
        m_volumes.clear();
        m_harness.events.clear();
        const std::string id = m_harness.create_task(row.deep ? "deep" : "quick", "folder", row.folder);
        // Called directly and not through run_scan, so the folder text arrives just as the row
        // spells it, outer blanks included.
        ASSERT_TRUE(scan_folder(m_harness.context, id, row.folder, row.deep));
        if (std::string_view(row.road).empty()) {
            EXPECT_TRUE(m_volumes.empty());
            EXPECT_TRUE(sent_prepare_text());
            continue;
        }
        ASSERT_EQ(m_volumes.size(), 1u);
        EXPECT_EQ(m_volumes[0].road, row.road);
        // However the root was spelled, the route is handed the device path of the letter.
        EXPECT_EQ(m_volumes[0].source, "\\\\.\\E:");
        // The plans are compared by these fields, which is enough to tell a quick plan from a deep
        // one; of the bands only their number is checked.
        EXPECT_EQ(m_volumes[0].plan.deep_mode, row.plan.deep_mode);
        EXPECT_EQ(m_volumes[0].plan.mft_time_limit, row.plan.mft_time_limit);
        EXPECT_EQ(m_volumes[0].plan.carve_time_limit, row.plan.carve_time_limit);
        EXPECT_EQ(m_volumes[0].plan.bands.size(), row.plan.bands.size());
        EXPECT_FALSE(sent_prepare_text());
    }
}

TEST_F(FolderScanDriver, StepsBeforeTheBranchComeInOrder)
{
    use_drive("NTFS", "Fixed");
    for (const char* file : { "Data/a.txt", "Data/Sub/b.txt", "Other/c.txt" })
        m_mount.write_text(file, "x");
    const std::string bin_data = m_mount.write_text("$Recycle.Bin/S-1/$R1.txt", "recycled");
    const std::string elsewhere = m_mount.write_text("$Recycle.Bin/S-1/$R2.txt", "from elsewhere");
    // Both recycled files exist on disk, but only the first came from E:\Data. The second came
    // from E:\Other and must be left out of the result.
    m_harness.context.routes.recycle_bin_scan = [&](char letter) {
        EXPECT_EQ(letter, 'E');
        return std::vector<RecycleBinItem> {
            { bin_data, "E:\\Data\\old.txt" },
            { elsewhere, "E:\\Other\\gone.txt" },
        };
    };
    // A quick scan puts the recycled file back at its old place in the tree, a deep scan below
    // /Recycle Bin. The rows also differ in elevation, which decides the administrator tip and the
    // time limit.
    const struct {
        const char* mode;
        bool elevated;
        const char* recycled_at;
        const char* detail;
    } rows[] = {
        { "quick", false, "/E/Data/old.txt", "Find deleted items in this folder" },
        { "deep", true, "/Recycle Bin/E/Data/old.txt", "Find permanently deleted files and Recycle Bin" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        ElevatedAs elevation(row.elevated);
        m_harness.events.clear();
        record_carvings();
        const std::string id = run_folder_task(row.mode, "E:\\Data");

        EXPECT_FALSE(m_harness.node_at(id, "/E/Data/a.txt")->deleted);
        EXPECT_FALSE(m_harness.node_at(id, "/E/Data/Sub/b.txt")->deleted);
        EXPECT_FALSE(m_harness.node_at(id, "/E/Other/c.txt"));
        const auto recycled = m_harness.node_at(id, row.recycled_at);
        ASSERT_TRUE(recycled);
        EXPECT_TRUE(recycled->deleted);
        EXPECT_EQ(recycled->recoverable_path, bin_data);
        // Three files: a.txt and b.txt from the mount, and old.txt from the Recycle Bin. A fourth
        // would be c.txt or gone.txt, both from outside the folder.
        EXPECT_EQ(m_harness.file_nodes(id).size(), 3u);

        std::vector<testing::ExpectedText> expected {
            { std::string("PHASE|scanPhasePrepare|E:\\Data|") + row.detail, 0.01 },
            { "MSG|buildingIndex|2|2", 0.40 },
        };
        // The tip belongs between the index and Recycle Bin texts, so the list is built in pieces;
        // adding the tip last would ask for a wrong order.
        if (!row.elevated)
            expected.push_back({ "MSG|tipAdminRecovery", 0.40 });
        expected.push_back({ "PHASE|scanPhaseRecycle|E:\\Data|", 0.45 });
        // The limit is 120 for an elevated process and 45 otherwise, so this text also shows that
        // the elevation reached the engine's step.
        expected.push_back(
            { "PHASE|scanPhaseMft|E:\\Data|MSG|timeLimit|" + std::string(row.elevated ? "120" : "45"), 0.82 });
        m_harness.expect_texts_in_order(expected);
        const auto texts = m_harness.events.progress_texts();
        // The ordered list does not mention the tip when elevated, so it could not show that the
        // tip is absent; counting does, and also catches a repeated tip.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "MSG|tipAdminRecovery"), row.elevated ? 0 : 1);
    }
}

TEST_F(FolderScanDriver, RootOfALetterWithoutAMountFolderRunsItsVolumesRoad)
{
    const struct {
        const char* fs;
        const char* road; ///< empty: scanned as a folder
    } rows[] = {
        { "NTFS", "" },
        { "exFAT", "exfat" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fs);
        use_drive(row.fs, "Fixed", Mounted::No);
        m_volumes.clear();
        m_ntfs_folders.clear();
        // Capturing starts before the run, since the line looked for below is logged while the
        // scan is under way.
        testing::LogCapture log;
        const std::string id = run_folder_task("quick", "E:\\");
        EXPECT_TRUE(m_harness.file_nodes(id).empty());
        if (std::string_view(row.road).empty()) {
            EXPECT_TRUE(m_volumes.empty());
            EXPECT_EQ(m_ntfs_folders, std::vector<std::string> { "E:\\" });
            const auto lines = log.lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "INFO vesko_lib::service::scanner: E:\\ has no existing files to list: E: has no mount "
                          "folder; its volume is scanned all the same"),
                lines.end());
            continue;
        }
        ASSERT_EQ(m_volumes.size(), 1u);
        EXPECT_EQ(m_volumes[0].road, row.road);
    }
}

// The page never sends it, but a task of mode "folder" passes the check of its volume source and reaches the folder
// road all the same.
TEST_F(FolderScanDriver, FolderBelowTheRootOfALetterWithoutAMountFolderIsRefused)
{
    use_drive("NTFS", "Fixed", Mounted::No);
    const std::string id = m_harness.create_task("folder", "volume", "E:\\Data");
    const auto result = run_scan(m_harness.context, id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), foundation::AppError::Kind::InvalidSource);
    const auto task = m_harness.task(id);
    EXPECT_EQ(task.status, "failed");
    EXPECT_EQ(
        task.message, "invalid source: E:\\Data cannot be listed: E: has no mount folder; scan the drive instead");
    // The refusal comes before the search: the NTFS engine was never asked, unlike for the root of
    // the same letter.
    EXPECT_TRUE(m_ntfs_folders.empty());
}

TEST_F(FolderScanDriver, UnrecognisedFileSystemsAndFoldersWithoutADrive)
{
    use_drive("ext4", "Fixed");
    m_mount.write_text("Data/a.txt", "x");
    testing::TempDir elsewhere;
    elsewhere.write_text("b.txt", "y");
    // For a drive folder, deep mode adds one carving and quick mode none. The temporary folder has
    // no drive letter, so even deep mode carves nothing there.
    const struct {
        std::string folder;
        const char* mode;
        std::size_t carvings;
    } rows[] = {
        { "E:\\Data", "quick", 0 },
        { "E:\\Data", "deep", 1 },
        // No drive letter: nothing to carve, and nothing is said about it.
        { elsewhere.path(), "deep", 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder + " " + row.mode);
        // The reference is to the list that the recorded carvings go into, so it is emptied before
        // the run and read after it.
        auto& carvings = record_carvings();
        carvings.clear();
        m_harness.events.clear();
        const std::string id = run_folder_task(row.mode, row.folder);
        EXPECT_EQ(m_harness.file_nodes(id).size(), 1u);
        m_harness.expect_texts_in_order({ { "MSG|fsNotRecognized", 0.90 } });
        // When carving follows, its announcement is the last text; otherwise the file system
        // message stays last, also for the deep scan without a drive letter.
        EXPECT_EQ(m_harness.events.progress_texts().back(),
            row.carvings ? "No logical deleted items found, running deep scan..." : "MSG|fsNotRecognized");
        EXPECT_EQ(carvings.size(), row.carvings);
    }
}

} // namespace
} // namespace quillmar::scan
