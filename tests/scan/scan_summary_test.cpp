/*
 * Checks the summary line that ends a scan, from the counting of index nodes to the final text.
 * The first test formats hand-made counts, the second fills a real index and counts it, and the
 * third covers a task without an index and a poisoned store.
 */
#include "scan/scan_summary.h"

#include <gtest/gtest.h>

#include "index/tree_writer.h"
#include "scan_harness.h"

namespace quillmar::scan {
namespace {

TEST(ScanSummary, KindAndCounts)
{
    // Recycle Bin items are what is left of the deleted files after taking off those with an inode
    // and the carved ones. In "all three", 6 - 2 - 1 gives 3. The kind follows from which of these
    // are above zero, and files with nothing deleted also count as "carved_found".
    const struct {
        const char* name;
        SummaryCounts counts;
        const char* expected;
    } rows[] = {
        { "recycle and permanent", { 3, 1, 10, 0 }, "SCAN_COMPLETE|recycle_and_permanent|2|1|10|0" },
        { "permanent only", { 2, 2, 5, 0 }, "SCAN_COMPLETE|permanent_only|0|2|5|0" },
        { "recycle only", { 4, 0, 4, 0 }, "SCAN_COMPLETE|recycle_only|4|0|4|0" },
        { "files but nothing deleted", { 0, 0, 10, 0 }, "SCAN_COMPLETE|carved_found|0|0|10|0" },
        { "empty index", { 0, 0, 0, 0 }, "SCAN_COMPLETE|no_deleted|0|0|0|0" },
        // Carved files are no Recycle Bin items: counted apart, and carved alone is "carved_found".
        { "carved only", { 2, 0, 2, 2 }, "SCAN_COMPLETE|carved_found|0|0|2|2" },
        { "carved and permanent", { 3, 1, 3, 2 }, "SCAN_COMPLETE|permanent_only|0|1|3|2" },
        { "carved and recycle", { 3, 0, 6, 1 }, "SCAN_COMPLETE|recycle_only|2|0|6|1" },
        { "all three", { 6, 2, 9, 1 }, "SCAN_COMPLETE|recycle_and_permanent|3|2|9|1" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(format_scan_summary(row.counts), row.expected);
    }
}

TEST(ScanSummary, CountsCarvedFilesByTheirDataInTheTaskFolder)
{
    testing::ScanHarness harness;
    const std::string task_id = harness.create_task();
    const std::string work = task_work_folder(task_id).value();
    {
        // The write guard must end with this block, because the same thread takes the read lock
        // below.
        auto guard = harness.store.write();
        index::TreeWriter writer = index::new_tree_writer(**guard, task_id);
        ASSERT_TRUE(writer.add_disk_file("/E/live.txt", "/mnt/e/live.txt", false, std::nullopt, true));
        ASSERT_TRUE(writer.add_disk_file("/Recycle Bin/C/a.txt", "/mnt/e/$R1.txt", true, std::nullopt, true));
        ASSERT_TRUE(writer.add_deleted_file("/Deleted/E/b.txt", std::nullopt, std::nullopt, 5, "42", std::nullopt));
        ASSERT_TRUE(
            writer.add_disk_file("/Lost/Images/f1.jpg", work + "/01_raw_photorec.1/f1.jpg", true, std::nullopt, true));
        // A folder whose name only begins like the task folder holds no carved file of this task.
        ASSERT_TRUE(writer.add_disk_file("/Lost/Images/f2.jpg", work + "x/f2.jpg", true, std::nullopt, true));
    }
    const auto guard = harness.store.read();
    // The live file is the only one not deleted, giving 5 files and 4 deleted; b.txt alone has an
    // inode, and f1.jpg alone lies inside the work folder.
    const SummaryCounts counts = summary_counts(*(*guard)->find_task_index(task_id).value(), work);
    EXPECT_EQ(counts.files, 5u);
    EXPECT_EQ(counts.deleted, 4u);
    EXPECT_EQ(counts.deleted_with_inode, 1u);
    EXPECT_EQ(counts.carved, 1u);
}

TEST(ScanSummary, MissingIndexAndPoisonedLock)
{
    testing::ScanHarness harness;
    EXPECT_EQ(build_scan_summary(harness.store, "no such task"), "SCAN_COMPLETE|no_deleted|0|0|0|0");
    // Poisoning comes last, as the harness can't undo it.
    harness.poison_store();
    EXPECT_EQ(build_scan_summary(harness.store, "no such task"), "Scan completed (failed to save status)");
}

} // namespace
} // namespace quillmar::scan
