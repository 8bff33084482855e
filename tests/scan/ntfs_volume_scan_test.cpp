// A whole NTFS volume scan through run_scan, end to end: the ntfs test image as drive E:, its existing files in a
// mount folder that tsk_recover fills, the real engine, and the real Recycle Bin reader over that folder's bin.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "ntfs/deleted_scans.h"
#include "scan/scan_driver.h"

namespace quillmar::scan {
namespace {

using testing::below;

using namespace std::chrono_literals;
using foundation::AppResult;
using testing::ElevatedAs;

// Scans the whole test volume with the real engine, so the expected values come from the image's
// file list and from a second run of the same engine. run performs the scan and the checks common
// to both modes; the expect_ methods then look up the nodes under the id it returns.
class NtfsVolumeScan : public testing::FixtureVolumeTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(use_fixture("ntfs", "NTFS")); }

    // The deleted entries the engine itself reports for the volume.
    std::vector<index::DeletedEntry> engine_report(std::chrono::nanoseconds limit, bool thorough)
    {
        // Only the returned message is wanted, so the receiving end is closed before the scan and
        // progress has no reader.
        auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
        receiver.close();
        auto message = ntfs::scan_volume_deleted("E:\\", limit, thorough, sender);
        // Throws if the engine returned anything other than an output, which fails the test. Limit
        // and mode must equal those of the scan under test, or the two reports may differ.
        return std::get<ntfs::FolderScanOutput>(message).items;
    }

    // Runs the task to its end and checks what every volume scan must give.
    std::string run(const std::string& mode)
    {
        const std::string id = m_harness.create_task(mode, "volume", "E:\\");
        const auto result = run_scan(m_harness.context, id);
        EXPECT_TRUE(result) << (result ? "" : foundation::fmt_app_error(result.error()));
        const auto task = m_harness.task(id);
        EXPECT_EQ(task.status, "completed");
        EXPECT_EQ(task.progress, 1.0);
        // The last status event must agree with the stored task, since the page and the store
        // learn of the end separately.
        const auto last = m_harness.events.named("task-status").back().payload;
        EXPECT_EQ(last.at("status"), "completed");
        EXPECT_EQ(last.at("progress"), 1.0);
        EXPECT_EQ(last.at("message"), task.message);
        const auto fractions = m_harness.events.progress_fractions();
        // Equal neighbours are allowed, as several texts share one fraction; a step backwards is
        // not.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        return id;
    }

    void expect_live_files(const std::string& id)
    {
        std::size_t checked = 0;
        for (const testing::FixtureFile& file : m_fixture.files) {
            // tsk_recover leaves empty files out, and the walk leaves the Recycle Bin's own folder out.
            if (file.deleted || file.folder || file.size == 0 || file.path.starts_with("\\$Recycle.Bin"))
                continue;
            const std::string tree_path = below("/E", file.path);
            SCOPED_TRACE(tree_path);
            const auto node = m_harness.node_at(id, tree_path);
            ASSERT_TRUE(node);
            EXPECT_FALSE(node->deleted);
            EXPECT_EQ(node->size, file.size);
            EXPECT_TRUE(node->inode.empty());
            ++checked;
        }
        // Without this count, a file list that was filtered down to nothing would pass.
        EXPECT_EQ(checked, 15u);
    }

    // Every entry the engine reports is indexed under the drive's virtual roots with its record number.
    void expect_deleted_entries(const std::string& id, const std::vector<index::DeletedEntry>& report)
    {
        // An empty report would let the loop below pass without a single check.
        ASSERT_FALSE(report.empty());
        for (const index::DeletedEntry& entry : report) {
            const bool lost = entry.path.find("$VeskoLost") != std::string::npos;
            // substr(2) drops the "E:", so E:\Data\a.txt is looked up as /E:/Deleted/Data/a.txt.
            const std::string tree_path = below(lost ? "/E:/Lost Path" : "/E:/Deleted", entry.path.substr(2));
            SCOPED_TRACE(tree_path);
            const auto node = m_harness.node_at(id, tree_path);
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->deleted);
            EXPECT_EQ(node->inode, std::to_string(entry.frn));
            // An entry that the image's list does not hold by path, such as one below $VeskoLost,
            // is checked against the report only.
            if (const testing::FixtureFile* file = m_fixture.find(entry.path.substr(2)); file && !file->folder) {
                EXPECT_TRUE(file->deleted);
                EXPECT_EQ(node->inode, file->inode);
            }
        }
    }

    void expect_recycle_bin(const std::string& id)
    {
        // The tree path starts with C although the bin is read from the mount folder of E:. The
        // last row is a file inside a deleted folder, which the progress texts count as the one
        // item "Old Project".
        const struct {
            const char* tree_path;
            std::uint64_t size;
        } items[] = {
            { "/Recycle Bin/C/Users/demo/Documents/budget notes.txt", 664 },
            { "/Recycle Bin/C/Users/demo/Pictures/cat.jpg", 3167 },
            { "/Recycle Bin/C/Users/demo/Old Project/plan.txt", 426 },
        };
        for (const auto& item : items) {
            SCOPED_TRACE(item.tree_path);
            const auto node = m_harness.node_at(id, item.tree_path);
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->deleted);
            // These nodes have no record number and are read from the bin's files in the mount
            // folder, unlike the engine's entries.
            EXPECT_TRUE(node->inode.empty());
            EXPECT_EQ(node->size, item.size);
            EXPECT_TRUE(node->recoverable_path.starts_with(m_mount.path() + "/$Recycle.Bin/"));
        }
    }

    std::string summary(std::size_t permanent, std::size_t total_files) const
    {
        // The 3 is the number of Recycle Bin items. With 5 permanent entries and 23 files in all,
        // the text is SCAN_COMPLETE|recycle_and_permanent|3|5|23|0.
        return "SCAN_COMPLETE|recycle_and_permanent|3|" + std::to_string(permanent) + "|" + std::to_string(total_files)
            + "|0";
    }

    // Runs while the test object is built, after the base class and before SetUp, so carving is
    // recorded in every test here.
    std::vector<CarveRequest>& m_carvings = record_carvings();
};

TEST_F(NtfsVolumeScan, QuickScanFindsLiveFilesRecycleBinAndDeletedEntries)
{
    ElevatedAs not_elevated(false);
    const std::string id = run("quick");
    expect_live_files(id);
    expect_recycle_bin(id);
    // The 15 s and the quick mode are the values the scan itself gives the engine, as its phase
    // text shows.
    const auto report = engine_report(15s, false);
    expect_deleted_entries(id, report);
    // 15 live files, 3 from the Recycle Bin and the engine's entries make up the total.
    EXPECT_EQ(m_harness.task(id).message, summary(report.size(), 15 + 3 + report.size()));
    EXPECT_TRUE(m_carvings.empty());

    const std::string count = std::to_string(report.size());
    // Quick mode goes from live files to the Recycle Bin and then to the engine. The bin has the
    // band from 0.72 to 0.78, with its first 30 percent used before any item: item 1 of 3 stands
    // at 0.72 + (0.3 + 0.2333) * 0.06 = 0.752.
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhasePrepare|E:\\|NTFS \u2014 Metadata + change log scan", 0.02 },
        { "MSG|tipAdminDeleted", 0.03 },
        { "PHASE|scanPhaseLiveFiles|E:\\|", 0.05 },
        { "MSG|foundFilesIndexing|15", 0.64 },
        { "MSG|buildingIndex|15|15", 0.72 },
        { "PHASE|scanPhaseRecycle|E:\\|", 0.72 },
        { "Scanning Recycle Bin (files deleted via Delete key)...", 0.72 },
        { "Recycle Bin 1/3 (example: budget notes.txt)", 0.72 + (0.3 + 0.7 / 3) * 0.06 },
        { "Recycle Bin 3/3 (example: Old Project)", 0.78 },
        { "PHASE|scanPhaseMft|E:\\|Time limit 15 seconds", 0.78 },
        { "MSG|indexedDeletedItems|" + count + "|" + count, 0.78 },
    });
}

TEST_F(NtfsVolumeScan, DeepScanFindsEveryDeletedFileAndCarves)
{
    ElevatedAs elevated(true);
    const std::string id = run("deep");
    expect_recycle_bin(id);
    const auto report = engine_report(1800s, true);
    expect_deleted_entries(id, report);
    // The thorough engine finds every deleted file of the image.
    for (const testing::FixtureFile& file : m_fixture.files) {
        if (!file.deleted || file.folder)
            continue;
        const std::string tree_path = below("/E:/Deleted", file.path);
        SCOPED_TRACE(tree_path);
        const auto node = m_harness.node_at(id, tree_path);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->inode, file.inode);
    }
    // No live file walk in deep mode.
    EXPECT_FALSE(m_harness.node_at(id, "/E/Data/readme.txt"));
    // The total has no live files in it, because deep mode does not walk them.
    EXPECT_EQ(m_harness.task(id).message, summary(report.size(), 3 + report.size()));

    const std::string count = std::to_string(report.size());
    // Deep mode runs the engine first, then the Recycle Bin and then carving, so the bin's band is
    // 0.78 to 0.84 here.
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhasePrepare|E:\\|NTFS \u2014 Metadata + change log scan", 0.02 },
        { "PHASE|scanPhaseMft|E:\\|Deep mode, maximum 1800 seconds", 0.04 },
        { "MSG|indexedDeletedItems|" + count + "|" + count, 0.2 },
        { "Indexed " + count + " deleted items", 0.76 },
        { "PHASE|scanPhaseRecycle|E:\\|", 0.78 },
        { "Scanning Recycle Bin (files deleted via Delete key)...", 0.78 },
        { "Recycle Bin 3/3 (example: Old Project)", 0.84 },
        { "PHASE|scanPhaseCarve|E:\\|", 0.84 },
    });
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_NE(text, "MSG|tipAdminDeleted");

    // Carving runs although the engine found entries; a deep folder scan carves only when nothing
    // was found.
    ASSERT_EQ(m_carvings.size(), 1u);
    EXPECT_EQ(m_carvings[0].output_name, "01_raw_photorec");
    EXPECT_EQ(m_carvings[0].band.lo, 0.84);
    EXPECT_EQ(m_carvings[0].band.hi, 0.96);
    EXPECT_FALSE(m_carvings[0].time_limit);
    EXPECT_TRUE(m_carvings[0].import_results);
    // Only free space is carved, where the contents of deleted files may remain.
    EXPECT_EQ(m_carvings[0].space, tools::CarveSpace::Free);
    EXPECT_EQ(m_carvings[0].source.path, devices::resolve_scan_device("E:\\").path);
}

} // namespace
} // namespace quillmar::scan
