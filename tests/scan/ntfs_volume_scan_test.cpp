// A whole NTFS volume scan through run_scan, end to end: the ntfs test image as drive E:, its existing files in a
// mount folder that tsk_recover fills, the real engine, and the real Recycle Bin reader over that folder's bin.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "ntfs/deleted_scans.h"
#include "platform/process_info.h"
#include "scan/scan_driver.h"
#include "scan_harness.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using foundation::AppResult;

// A tree folder followed by a path of the volume ("\Data\a.txt"): the path with forward slashes.
std::string below(std::string folder, std::string_view volume_path)
{
    for (const char c : volume_path)
        folder += c == '\\' ? '/' : c;
    return folder;
}

class ElevatedAs {
public:
    explicit ElevatedAs(bool elevated) { platform::set_process_elevated_override(elevated); }
    ~ElevatedAs() { platform::set_process_elevated_override(std::nullopt); }
};

struct ExpectedText {
    std::string text;
    double fraction;
};

class NtfsVolumeScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fixture = testing::load_fixture("ntfs");
        ASSERT_TRUE(fixture) << fixture.error().message;
        m_fixture = std::move(*fixture);
        const auto recovered = testing::shell_output("tsk_recover -a " + testing::shell_quote(m_fixture.image_path)
            + " " + testing::shell_quote(m_mount.path()) + " >/dev/null");
        ASSERT_EQ(recovered.exit_status, 0);
        m_drives = std::make_unique<testing::TestDrives>(
            std::vector<testing::TestDrive> { { 'E', m_fixture.image_path, m_mount.path(), "NTFS" } });
        m_env.set("XDG_DATA_HOME", m_data.path());
        m_harness.context.routes.deep_content_search
            = [this](ScanContext&, const std::string&, const CarveRequest& request) -> AppResult<void> {
            m_carvings.push_back(request);
            return {};
        };
    }

    // The deleted entries the engine itself reports for the volume.
    std::vector<index::DeletedEntry> engine_report(std::chrono::nanoseconds limit, bool thorough)
    {
        auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
        receiver.close();
        auto message = ntfs::scan_volume_deleted("E:\\", limit, thorough, sender);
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
        const auto last = m_harness.events.named("task-status").back().payload;
        EXPECT_EQ(last.at("status"), "completed");
        EXPECT_EQ(last.at("progress"), 1.0);
        EXPECT_EQ(last.at("message"), task.message);
        const auto fractions = m_harness.events.progress_fractions();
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
        EXPECT_EQ(checked, 15u);
    }

    // Every entry the engine reports is indexed under the drive's virtual roots with its record number.
    void expect_deleted_entries(const std::string& id, const std::vector<index::DeletedEntry>& report)
    {
        ASSERT_FALSE(report.empty());
        for (const index::DeletedEntry& entry : report) {
            const bool lost = entry.path.find("$VeskoLost") != std::string::npos;
            const std::string tree_path = below(lost ? "/E:/Lost Path" : "/E:/Deleted", entry.path.substr(2));
            SCOPED_TRACE(tree_path);
            const auto node = m_harness.node_at(id, tree_path);
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->deleted);
            EXPECT_EQ(node->inode, std::to_string(entry.frn));
            if (const testing::FixtureFile* file = m_fixture.find(entry.path.substr(2)); file && !file->folder) {
                EXPECT_TRUE(file->deleted);
                EXPECT_EQ(node->inode, file->inode);
            }
        }
    }

    void expect_recycle_bin(const std::string& id)
    {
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
            EXPECT_TRUE(node->inode.empty());
            EXPECT_EQ(node->size, item.size);
            EXPECT_TRUE(node->recoverable_path.starts_with(m_mount.path() + "/$Recycle.Bin/"));
        }
    }

    // The expected texts come in this order with these fractions; other texts (the engine's, the count texts)
    // may lie between them.
    void expect_texts_in_order(const std::vector<ExpectedText>& expected)
    {
        const auto events = m_harness.events.named("scan-progress");
        std::size_t next = 0;
        for (const ExpectedText& want : expected) {
            SCOPED_TRACE(want.text);
            while (next < events.size() && events[next].payload.at("message") != want.text)
                ++next;
            ASSERT_LT(next, events.size()) << "missing or out of order";
            EXPECT_NEAR(events[next].payload.at("progress").get<double>(), want.fraction, 1e-9);
            ++next;
        }
    }

    std::string summary(std::size_t permanent, std::size_t total_files) const
    {
        return "SCAN_COMPLETE|recycle_and_permanent|3|" + std::to_string(permanent) + "|" + std::to_string(total_files)
            + "|0";
    }

    testing::Fixture m_fixture;
    testing::TempDir m_mount;
    testing::TempDir m_data;
    testing::ScopedEnv m_env;
    std::unique_ptr<testing::TestDrives> m_drives;
    testing::ScanHarness m_harness { testing::ClockKind::Steady };
    std::vector<CarveRequest> m_carvings;
};

TEST_F(NtfsVolumeScan, QuickScanFindsLiveFilesRecycleBinAndDeletedEntries)
{
    ElevatedAs not_elevated(false);
    const std::string id = run("quick");
    expect_live_files(id);
    expect_recycle_bin(id);
    const auto report = engine_report(15s, false);
    expect_deleted_entries(id, report);
    EXPECT_EQ(m_harness.task(id).message, summary(report.size(), 15 + 3 + report.size()));
    EXPECT_TRUE(m_carvings.empty());

    const std::string count = std::to_string(report.size());
    expect_texts_in_order({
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
    EXPECT_EQ(m_harness.task(id).message, summary(report.size(), 3 + report.size()));

    const std::string count = std::to_string(report.size());
    expect_texts_in_order({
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

    ASSERT_EQ(m_carvings.size(), 1u);
    EXPECT_EQ(m_carvings[0].output_name, "01_raw_photorec");
    EXPECT_EQ(m_carvings[0].band.lo, 0.84);
    EXPECT_EQ(m_carvings[0].band.hi, 0.96);
    EXPECT_FALSE(m_carvings[0].time_limit);
    EXPECT_TRUE(m_carvings[0].import_results);
    EXPECT_EQ(m_carvings[0].source.path, devices::resolve_scan_device("E:\\").path);
}

} // namespace
} // namespace quillmar::scan
