// Folder scans on NTFS through run_scan: the ntfs test image as E: and the folder E:\Data, with an NTFS engine the
// test scripts on a driven clock for the wait's edges, and with the real fls and icat for the tool fallback.
#include "scan/ntfs_folder_branch.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "scan/scan_driver.h"
#include "support/fake_export_route.h"
#include "support/text_files.h"

namespace quillmar::scan {
namespace {

using testing::below;

using namespace std::chrono_literals;
using testing::ElevatedAs;
using testing::ExpectedText;

// Shared setup for folder scans: a driven clock for the engine wait, a scripted engine and a fake
// export route. Tests schedule the engine's answer and then run a whole task, so the checks also
// cover what run_scan does after the engine, such as the tool fallback and carving.
class NtfsFolderScan : public testing::FixtureVolumeTest {
protected:
    NtfsFolderScan()
        : FixtureVolumeTest(testing::ClockKind::Driven)
    {
    }

    void SetUp() override
    {
        // A failure here leaves SetUp at once, so the routes are replaced only on a harness that
        // has its volume.
        ASSERT_NO_FATAL_FAILURE(use_fixture("ntfs", "NTFS"));
        m_harness.context.routes.ntfs_folder_scan = m_engine.route();
        m_export.elevated = true;
        m_harness.context.routes.export_route = m_export.route();
    }

    // Counts from the start of the clock and not from the start of a scan; a test with several
    // scans has to add its own start time.
    std::chrono::nanoseconds elapsed() const { return m_harness.driven_clock.elapsed(); }

    testing::ScriptedNtfsEngine m_engine;
    testing::FakeExportRoute m_export;
};

TEST_F(NtfsFolderScan, EngineThatFindsNothingWithoutToolsSuggestsDeepMode)
{
    // With the tools present, an empty engine result can lead to the fallback, which would index
    // files and change the closing texts.
    hide_tools();
    m_harness.driven_clock.at(1s, [&] { m_engine.send(testing::deleted_output({}, "journal empty")); });
    const std::string id = run_folder_task("quick", "E:\\Data");

    ASSERT_EQ(m_engine.calls().size(), 1u);
    EXPECT_EQ(m_engine.calls()[0].root, "E:\\Data");
    // A quick folder scan gives the engine 45 s and a deep one 120 s, as the phase texts show.
    EXPECT_EQ(m_engine.calls()[0].time_limit, 45s);
    EXPECT_FALSE(m_engine.calls()[0].deep);
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_FALSE(text.starts_with("Writing")) << text;
    const std::string summary = "Permanently deleted: no indexable items found (candidates 0); journal empty";
    // The summary is expected twice at 0.94, before the advice for an empty quick scan at 0.95.
    // The list need not name every text that was sent.
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhaseMft|E:\\Data|MSG|timeLimit|45", 0.82 },
        { summary, 0.94 },
        { summary, 0.94 },
        { "MSG|quickScanEmpty", 0.95 },
    });
    // Nothing after the engine's answer waits on the clock.
    EXPECT_EQ(elapsed(), 1s);
    (void)id;
}

TEST_F(NtfsFolderScan, OneItemIsIndexedWithoutACountText)
{
    // Has to be called before the run; the returned list then fills with the carvings the scan
    // asks for.
    auto& carvings = record_carvings();
    m_harness.driven_clock.at(2s, [&] { m_engine.send(testing::deleted_output({ "E:\\Data\\a.txt" }, "t")); });
    const std::string id = run_folder_task("deep", "E:\\Data");

    // A deep folder scan puts its entries below the virtual roots, while a quick one uses the
    // plain "/E" tree.
    const auto node = m_harness.node_at(id, "/E:/Deleted/Data/a.txt");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->inode, "100");
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_FALSE(text.starts_with("Indexed deleted items")) << text;
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhaseMft|E:\\Data|MSG|timeLimit|120", 0.82 },
        { "Writing 1 deleted items to results...", 0.90 },
        { "Indexed 1 deleted files (found 1, including permanently deleted)", 0.91 },
        { "Permanently deleted: indexed 1 (candidates 1); t", 0.93 },
    });
    // One found item is enough to keep a deep folder scan from carving.
    EXPECT_TRUE(carvings.empty());
}

TEST_F(NtfsFolderScan, ManyItemsAreCountedAfterTheirBatch)
{
    m_harness.driven_clock.at(2s, [&] {
        m_engine.send(testing::deleted_output({ "E:\\Data\\a.txt", "E:\\Data\\Sub\\b.bin", "E:\\Data\\Old" }, "t"));
    });
    const std::string id = run_folder_task("quick", "E:\\Data");
    EXPECT_TRUE(m_harness.node_at(id, "/E/Data/Sub/b.bin"));
    // The count text already stands at 0.93, so the "Indexed 3" text is at 0.93 too, where the
    // single item has 0.91; the fraction does not drop back.
    m_harness.expect_texts_in_order({
        { "Writing 3 deleted items to results...", 0.90 },
        { "Indexed deleted items 3/3", 0.93 },
        { "Indexed 3 deleted files (found 3, including permanently deleted)", 0.93 },
        { "Permanently deleted: indexed 3 (candidates 3); t", 0.93 },
    });
}

TEST_F(NtfsFolderScan, SilentQuickEngineIsLeftAtTheLimitPlusFortyFiveSeconds)
{
    hide_tools();
    const std::string id = run_folder_task("quick", "E:\\Data");

    const auto texts = m_harness.events.progress_texts();
    const auto fractions = m_harness.events.progress_fractions();
    // Finds the switch from "Scanning" to "Finishing". With passes 350 ms apart, pass 128 falls at
    // 44.8 s and pass 129 at 45.15 s, so the two texts on either side of the limit start with 44.
    // and 45.
    const auto finishing = std::find_if(
        texts.begin(), texts.end(), [](const std::string& text) { return text.starts_with("Finishing scan... "); });
    ASSERT_NE(finishing, texts.end());
    const auto last_scanning = std::prev(finishing);
    ASSERT_TRUE(last_scanning->starts_with("Scanning deleted files... 44.")) << *last_scanning;
    EXPECT_TRUE(last_scanning->ends_with(" / 45s")) << *last_scanning;
    EXPECT_LT(fractions[last_scanning - texts.begin()], 0.90);
    EXPECT_TRUE(finishing->starts_with("Finishing scan... 45.")) << *finishing;
    // The wait's share of the bar is used up at the limit, so the fraction stands at 0.90 from
    // here until the timeout text.
    EXPECT_DOUBLE_EQ(fractions[finishing - texts.begin()], 0.90);
    m_harness.expect_texts_in_order({
        { "Scan timed out (>45s), continuing...", 0.92 },
        { "Permanently deleted: no indexable items found (candidates 0); ", 0.94 },
        { "MSG|quickScanEmpty", 0.95 },
    });
    // The limit of 45 s plus 45 s more; the step for a whole volume adds 60 s instead.
    EXPECT_GE(elapsed(), 90s);
    EXPECT_LT(elapsed(), 90s + 350ms);
    (void)id;
}

TEST_F(NtfsFolderScan, CancelLeavesTheEngineWaitAtOnce)
{
    // The cancel needs the id before the scan starts, so the task is created here instead of by
    // run_folder_task, which hands its id back after the run.
    const std::string id = m_harness.create_task("deep", "folder", "E:\\Data");
    m_harness.driven_clock.at(10s, [&] { m_harness.control.request_cancel(id); });
    const auto outcome = run_scan(m_harness.context, id);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), foundation::AppError::Kind::Cancelled);
    EXPECT_EQ(m_harness.task(id).status, "cancelled");
    EXPECT_GE(elapsed(), 10s);
    EXPECT_LE(elapsed(), 10s + 350ms);
}

TEST_F(NtfsFolderScan, EngineErrorsAreShownAndNothingElseRuns)
{
    // The text shown at 0.88 and the closing summary differ: the advice to run as Administrator is
    // only in the first, and the summary spells out "Scan failed" in place of the message key.
    const struct {
        const char* name;
        core::Error error;
        ExpectedText shown;
        std::string summary;
    } rows[] = {
        { "access denied", { core::ErrorCode::AccessDenied, "denied" },
            { "Cannot access disk (Access denied): Please right-click and run Vesko as Administrator", 0.88 },
            "Cannot access disk (Access denied)" },
        { "other", { core::ErrorCode::Io, "read failed at 4096" }, { "MSG|scanFailed|read failed at 4096", 0.88 },
            "Scan failed: read failed at 4096" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows share one harness, so the texts of the row before must go, or they could
        // satisfy this row's checks.
        m_harness.events.clear();
        const auto start = elapsed();
        // The clock is not reset between rows, so the send time is counted from this row's start.
        m_harness.driven_clock.at(start + 1s, [&] { m_engine.send(row.error); });
        const std::string id = run_folder_task("quick", "E:\\Data");
        m_harness.expect_texts_in_order({ row.shown, { row.summary, 0.93 }, { "MSG|quickScanEmpty", 0.95 } });
        for (const std::string& text : m_harness.events.progress_texts())
            EXPECT_FALSE(text.starts_with("Permanently deleted")) << text;
        // No tool fallback after an engine error.
        for (const testing::FoundNode& node : m_harness.file_nodes(id))
            EXPECT_FALSE(node.deleted) << node.tree_path;
        // Ends this row's engine before the next row starts a scan.
        m_engine.finish();
    }
}

TEST_F(NtfsFolderScan, DeepScanWithNothingFoundCarvesAndImportsBelowTheFolder)
{
    hide_tools();
    auto& carvings = record_carvings();
    m_harness.driven_clock.at(1s, [&] { m_engine.send(testing::deleted_output({}, "")); });
    run_folder_task("deep", "E:\\Data");
    m_harness.expect_texts_in_order({ { "MSG|noDeletedRunningDeep", 0.94 } });
    ASSERT_EQ(carvings.size(), 1u);
    // The carver gets the device of the whole drive, \\.\E:, although the task names a folder.
    EXPECT_EQ(carvings[0].source.path, "\\\\.\\E:");
    EXPECT_EQ(carvings[0].source.partition, 1u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec");
    EXPECT_EQ(carvings[0].band.lo, 0.94);
    EXPECT_EQ(carvings[0].band.hi, 0.98);
    // Carving after a folder scan is held to 300 s; a deep volume scan sets no limit.
    EXPECT_EQ(carvings[0].time_limit, 300s);
    EXPECT_TRUE(carvings[0].import_results);
}

TEST_F(NtfsFolderScan, ToolFallbackExportsEveryDeletedFileBelowTheFolderByItsAddress)
{
    // Holds for the whole test. The tools stay available, so the empty engine result leads to the
    // fallback.
    ElevatedAs elevated(true);
    m_harness.driven_clock.at(1s, [&] { m_engine.send(testing::deleted_output({}, "nothing")); });
    const std::string id = run_folder_task("quick", "E:\\Data");

    const std::filesystem::path exports
        = std::filesystem::path(m_data.path()) / "Quillmaren" / "work" / "tasks" / id / "ntfs_deleted";
    std::size_t checked = 0;
    for (const testing::FixtureFile& file : m_fixture.files) {
        if (!file.deleted || file.folder)
            continue;
        const auto node_path = below("/E", file.path);
        const auto node = m_harness.node_at(id, node_path);
        // Deleted files elsewhere on the volume must not be indexed, since the task covers E:\Data
        // alone.
        if (!file.path.starts_with("\\Data\\")) {
            EXPECT_FALSE(node) << node_path;
            continue;
        }
        SCOPED_TRACE(file.path);
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        // Named by the Sleuth Kit address, whose first number is the record's.
        EXPECT_TRUE(node->inode == file.inode || node->inode.starts_with(file.inode + "-")) << node->inode;
        // The exported file is named by the full address, so two files with the same name cannot
        // overwrite each other.
        EXPECT_EQ(node->recoverable_path, (exports / node->inode).string());
        // Contents are compared only where the image lists a hash and the Sleuth Kit can recover
        // the file.
        if (file.sha256 && file.tsk_recovers) {
            EXPECT_EQ(testing::file_sha256(node->recoverable_path), *file.sha256);
        }
        ++checked;
    }
    // Keeps the loop from passing without checking anything, and matches the count in the texts
    // below.
    EXPECT_EQ(checked, 7u);
    // The folder's own listing and the fallback's count.
    for (const char* name : { "/E/Data/readme.txt", "/E/Data/Sub/keep.txt" })
        EXPECT_FALSE(m_harness.node_at(id, name)->deleted);
    m_harness.expect_texts_in_order({
        { "Indexed 7 deleted files (found 7, including permanently deleted)", 0.91 },
        { "Permanently deleted: indexed 7 (candidates 7); nothing", 0.93 },
    });
    // The fallback writes its files itself and asks nothing of the export route.
    EXPECT_TRUE(m_export.requests().empty());
}

} // namespace
} // namespace quillmar::scan
