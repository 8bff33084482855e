#include "scan/recycle_bin_step.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scan_harness.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::scan {
namespace {

using index::TaskStatus;
using testing::ScanHarness;

const std::string bin = "$Recycle.Bin\\S-1-5-21-1";

// Holds one task and the drive it scans. The route lambda captures this, so the fixture has to
// stay where it was built and must not be copied or moved.
struct RecycleFixture {
    RecycleFixture()
        : drives({ { 'E', device.write_text("device.img", "volume"), mount.path() } })
    {
        id = harness.create_task();
        // The task is set to running because the step is called directly here, without the driver.
        harness.store_status(id, TaskStatus::Running, 0.0);
        // The list is read when the step calls the route, so items added after construction are
        // still seen. Other letters get an empty list.
        harness.context.routes.recycle_bin_scan
            = [this](char letter) { return letter == 'E' ? items : std::vector<RecycleBinItem> {}; };
    }

    // A "$R" file in the mount folder and its item.
    void add_item(const std::string& suffix, const std::string& deleted_path, const std::string& content = "data")
    {
        // The file goes to the mount folder with forward slashes, while the item names the same
        // file by its E: path with backslashes. The step has to map one to the other to find the
        // content.
        mount.write_text("$Recycle.Bin/S-1-5-21-1/$R" + suffix, content);
        items.push_back({ fmt::format("E:\\{}\\$R{}", bin, suffix), deleted_path });
    }

    foundation::AppResult<std::uint64_t> run(const std::string& path, bool whole_drive, bool virtual_roots)
    {
        // The step gets the band 0.72 to 0.78, which the expected fractions below are worked out
        // from.
        return scan_recycle_bin_step(harness.context, id, path, whole_drive, virtual_roots, { 0.72, 0.78 });
    }

    // Declared before drives, whose initialiser uses both folders: members are built in
    // declaration order.
    testing::TempDir mount;
    testing::TempDir device;
    testing::TestDrives drives;
    ScanHarness harness;
    std::vector<RecycleBinItem> items;
    std::string id;
};

TEST(RecycleBinStep, AddsEachItemWithCountTexts)
{
    RecycleFixture fixture;
    for (int i = 0; i < 25; ++i)
        fixture.add_item(fmt::format("{:02}.txt", i), fmt::format("E:\\work\\f{:02}.txt", i));
    const auto added = fixture.run("E:\\work", false, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 25u);
    // A count text comes for the first item, then every tenth after it, and for the last: 1, 11,
    // 21 and 25 of 25. The file name shown is that of the item just counted.
    EXPECT_EQ(fixture.harness.events.progress_texts(),
        (std::vector<std::string> { "Scanning Recycle Bin (files deleted via Delete key)...",
            "Recycle Bin 1/25 (example: f00.txt)", "Recycle Bin 11/25 (example: f10.txt)",
            "Recycle Bin 21/25 (example: f20.txt)", "Recycle Bin 25/25 (example: f24.txt)" }));
    const auto fractions = fixture.harness.events.progress_fractions();
    // Items fill the last 70 percent of the band. After the first of 25 the share is 0.3 + 0.7 /
    // 25 = 0.328, which puts the bar at 0.72 + 0.328 * 0.06 = 0.73968. After the last the share is
    // 1, so the bar is at 0.78.
    EXPECT_DOUBLE_EQ(fractions[1], 0.72 + (0.3 + 0.7 / 25) * 0.06);
    EXPECT_DOUBLE_EQ(fractions[4], 0.78);
    // Recorded as the task's progress text.
    EXPECT_EQ(fixture.harness.task(fixture.id).message, "Recycle Bin 25/25 (example: f24.txt)");
}

TEST(RecycleBinStep, PlacesItemsByTheirPathBeforeDeletion)
{
    for (const bool virtual_roots : { true, false }) {
        SCOPED_TRACE(virtual_roots ? "virtual roots" : "own paths");
        RecycleFixture fixture;
        fixture.add_item("A1.txt", "C:\\Users\\a\\x.txt", "hello");
        ASSERT_TRUE(fixture.run("E:\\", true, virtual_roots));
        // The original drive letter becomes a folder without its colon. With virtual roots the
        // whole path hangs below "/Recycle Bin".
        const std::string tree_path = virtual_roots ? "/Recycle Bin/C/Users/a/x.txt" : "/C/Users/a/x.txt";
        const auto node = fixture.harness.node_at(fixture.id, tree_path);
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_TRUE(node->inode.empty());
        EXPECT_EQ(node->size, 5u);
        EXPECT_EQ(node->recoverable_path, fixture.mount.path() + "/$Recycle.Bin/S-1-5-21-1/$RA1.txt");
        EXPECT_TRUE(fixture.harness.node_at(fixture.id, "/").has_value());
    }
}

TEST(RecycleBinStep, DeletedFolderGivesItsFiles)
{
    RecycleFixture fixture;
    fixture.mount.write_text("$Recycle.Bin/S-1-5-21-1/$RG7/plan.txt", "plan");
    fixture.mount.write_text("$Recycle.Bin/S-1-5-21-1/$RG7/Sub/notes.txt", "notes!");
    // Only the folder is listed as an item, so the step must walk it to find the two files. Their
    // places below it are kept under the original folder's path.
    fixture.items.push_back({ "E:\\" + bin + "\\$RG7", "C:\\Users\\demo\\Old Project" });
    const auto added = fixture.run("E:\\", true, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 2u);
    const auto plan = fixture.harness.node_at(fixture.id, "/Recycle Bin/C/Users/demo/Old Project/plan.txt");
    const auto notes = fixture.harness.node_at(fixture.id, "/Recycle Bin/C/Users/demo/Old Project/Sub/notes.txt");
    ASSERT_TRUE(plan && notes);
    EXPECT_TRUE(plan->deleted && notes->deleted);
    EXPECT_EQ(notes->size, 6u);
    EXPECT_EQ(notes->recoverable_path, fixture.mount.path() + "/$Recycle.Bin/S-1-5-21-1/$RG7/Sub/notes.txt");
    // The folder itself is no file.
    const auto folder = fixture.harness.node_at(fixture.id, "/Recycle Bin/C/Users/demo/Old Project");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->folder);
}

TEST(RecycleBinStep, NothingToAddGivesAClosingText)
{
    const struct {
        const char* name;
        int items;
        bool whole_drive;
        std::string text;
    } rows[] = {
        { "empty bin", 0, false,
            "Failed to read Recycle Bin entries (try running as Administrator, or use Quick Scan on partition/drive)" },
        { "empty bin, whole drive", 0, true,
            "Failed to read Recycle Bin entries (try running as Administrator, or use Quick Scan on partition/drive)" },
        { "nothing from the folder", 12, false,
            "Recycle Bin: 12 items, 0 matching 'E:\\work' (continuing search for permanently deleted files)" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecycleFixture fixture;
        // Twelve items lie under E:\other and the scan asks for E:\work, so all are read and none
        // match. That gets a different text from a bin that gave no items.
        for (int i = 0; i < row.items; ++i)
            fixture.add_item(fmt::format("{}.txt", i), fmt::format("E:\\other\\{}.txt", i));
        const auto added = fixture.run("E:\\work", row.whole_drive, true);
        ASSERT_TRUE(added);
        EXPECT_EQ(*added, 0u);
        EXPECT_EQ(fixture.harness.events.progress_texts().back(), row.text);
        // With nothing added the bar rests at 0.77, just below the band's end of 0.78.
        EXPECT_DOUBLE_EQ(fixture.harness.events.progress_fractions().back(), 0.77);
    }
}

TEST(RecycleBinStep, PathWithoutDriveLetterIsSkipped)
{
    RecycleFixture fixture;
    const auto added = fixture.run("no/letter/here", true, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 0u);
    // A missing letter is not an error: the step succeeds with 0 added and sends this one text.
    EXPECT_EQ(fixture.harness.events.progress_texts(),
        std::vector<std::string> {
            "Cannot identify drive letter, skipping Recycle Bin (use path with drive letter, e.g., D:\\folder)" });
}

TEST(RecycleBinStep, CancelStopsBeforeTheNextItem)
{
    RecycleFixture fixture;
    fixture.add_item("1.txt", "E:\\a\\1.txt");
    fixture.add_item("2.txt", "E:\\a\\2.txt");
    // Cancel is requested before the run, so the step must notice it before adding even the first
    // item.
    fixture.harness.control.request_cancel(fixture.id);
    const auto added = fixture.run("E:\\", true, true);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), foundation::AppError::Kind::Cancelled);
    EXPECT_TRUE(fixture.harness.file_paths(fixture.id).empty());
}

} // namespace
} // namespace quillmar::scan
