/*
 * Runs the index queries and the import of a saved scan as a caller would, against a manager whose
 * store already holds one small task. The fixture imports three deleted files, and the query tests
 * read them back through the functions under test. The import tests add further tasks beside that
 * one and check which id they end up under, what reaches the disk and how their rows are listed.
 * The last test holds the store's write guard while a second thread queries, to show that a reader
 * sees a batch whole.
 */
#include "tasks/store_queries.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "index/tree_writer.h"
#include "platform/app_folders.h"
#include "support/completed_task.h"
#include "support/test_drives.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using foundation::AppResult;
using testing::TasksHarness;

// A success becomes "(no error)", so a query that wrongly succeeds shows up as a plain text
// mismatch instead of a read of an error that is not there.
template <typename T> std::string display_error(const AppResult<T>& result)
{
    return result ? std::string("(no error)") : foundation::fmt_app_error(result.error());
}

class StoreQueries : public ::testing::Test {
protected:
    StoreQueries()
    {
        // GoogleTest builds a new fixture for each test, so what one test imports is not seen by
        // the next. The tests reach this task as "task-1".
        m_harness.import_task("E:\\",
            { testing::found_file("/E:/Deleted/docs/a.txt", "11"), testing::found_file("/E:/Deleted/docs/b.txt", "12"),
                testing::found_file("/E:/Deleted/c.jpg", "13") });
    }

    TasksHarness m_harness;
};

TEST_F(StoreQueries, AnswerFromTheIndexWithTheirArgumentsInOrder)
{
    const TaskManager& manager = m_harness.manager;
    const auto all = list_files_in_folder_node_body(manager, "task-1", 0, 2, 10, 0, false);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->total, 3U);
    // limit 1, offset 1: the second file of the task in tree-path order.
    const auto second = list_files_in_folder_node_body(manager, "task-1", 0, 2, 1, 1, false);
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->files.size(), 1U);
    // The expected path comes from the full page read above, so the test depends on both pages
    // using the same order and not on what that order is.
    EXPECT_EQ(second->files.front().path, all->files.at(1).path);
    EXPECT_EQ(second->offset, 1U);
    EXPECT_EQ(second->limit, 1U);

    // Two of the three names contain "txt", in lower case. One hit for "TXT" therefore shows both
    // that case is ignored and that the final argument, 1, caps the result.
    const auto found = search_files_body(manager, "task-1", "TXT", std::nullopt, 2, 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 1U);
    // Without a parent id the query answers with the top level. The single folder there supplies
    // the id for the child query below, hence the ASSERT on the size before front() is read.
    const auto top = list_tree_children_body(manager, "task-1", std::nullopt);
    ASSERT_TRUE(top.has_value());
    ASSERT_EQ(top->size(), 1U);
    EXPECT_EQ(top->front().name, "Scan Results");
    EXPECT_TRUE(list_tree_child_dirs_body(manager, "task-1", top->front().id).has_value());
    EXPECT_TRUE(get_file_tree_body(manager, "task-1").has_value());
    // The id is the one field filled in, and it is enough for the snapshot to find the three rows.
    foundation::ScanTask task;
    task.id = "task-1";
    const auto files = snapshot_tasks_with_files(manager, task);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 3U);
}

TEST_F(StoreQueries, AnUnknownTaskIsNotFoundInEveryQuery)
{
    const TaskManager& manager = m_harness.manager;
    foundation::ScanTask task;
    task.id = "nope";
    // All six answers are worked out before the loop body first runs. The search with an empty
    // text matters here: an unknown task must give the error, not an empty list of hits.
    for (const std::string& error : {
             display_error(list_tree_children_body(manager, "nope", std::nullopt)),
             display_error(list_files_in_folder_node_body(manager, "nope", 0, 2, 10, 0, true)),
             display_error(search_files_body(manager, "nope", "", std::nullopt, 2, 10)),
             display_error(list_tree_child_dirs_body(manager, "nope", std::nullopt)),
             display_error(get_file_tree_body(manager, "nope")),
             display_error(snapshot_tasks_with_files(manager, task)),
         })
        EXPECT_EQ(error, "task not found: nope");
}

// A scan file is outside input: its task's id is kept only as one plain free name of the program's form, else the
// task and its rows get a new one, and no folder is made or held from the saved text.
TEST_F(StoreQueries, AnImportedIdThatIsNoPlainFreeNameIsReplacedAndMakesNoFolder)
{
    const fs::path data = m_harness.data.path();
    const fs::path tasks_folder = platform::work_dir() / "tasks";
    // must_not_appear is the path that would turn up if the saved id were used as a folder name.
    // It is empty where the id gives no separate path to look for.
    struct Row {
        const char* name;
        std::string id;
        std::optional<fs::path> must_not_appear;
    };
    // Joined to the tasks folder, "../held" would land beside it and "a/b" would make a folder "a"
    // in it. An absolute id would replace the left side of the join altogether, as fs::path does.
    // The 300 letters are more than common file systems take for one name, and "task-1" belongs to
    // the fixture's task.
    const Row rows[] = {
        { "absolute", (data / "outside" / "x").string(), data / "outside" },
        { "climb", "../../../climbed", data / "climbed" },
        { "climb below the tasks", "../held", platform::work_dir() / "held" },
        { "empty", "", std::nullopt },
        { "dot", ".", std::nullopt },
        { "two names", "a/b", tasks_folder / "a" },
        { "long", std::string(300, 'a'), std::nullopt },
        { "taken", "task-1", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        foundation::ScanTask task = testing::completed_task(row.id, "from the file", "E:\\");
        foundation::RecoveredFile file = testing::found_file("/E:/Deleted/mine.txt", "21");
        // The row is saved under the same old id as its task, so the check of task_id further down
        // proves that the import rewrote it.
        file.task_id = row.id;
        const auto imported = import_scan_into_store(m_harness.manager, task, { file });
        ASSERT_TRUE(imported.has_value()) << display_error(imported);
        EXPECT_NE(*imported, row.id);
        EXPECT_EQ(imported->size(), 36U) << *imported; // a new id as the program makes them
        EXPECT_TRUE(m_harness.manager.holds_task_folder(*imported));
        EXPECT_TRUE(fs::is_directory(tasks_folder / *imported));
        // This holds for "task-1" too: the fixture's task is in the store, yet its folder is not
        // held.
        EXPECT_FALSE(m_harness.manager.holds_task_folder(row.id));
        if (row.must_not_appear) {
            EXPECT_FALSE(fs::exists(*row.must_not_appear));
        }

        // The rows follow the task to its new id.
        const auto page = list_files_in_folder_node_body(m_harness.manager, *imported, 0, 2, 10, 0, false);
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->files.size(), 1U);
        EXPECT_EQ(page->files.front().task_id, *imported);
        EXPECT_EQ(page->files.front().name, "mine.txt");
    }
    // The task whose id was taken kept its own index.
    EXPECT_EQ(list_files_in_folder_node_body(m_harness.manager, "task-1", 0, 2, 10, 0, false)->total, 3U);
    // Had the import written over the taken id, the name would now be "from the file".
    EXPECT_EQ(m_harness.task("task-1").name, "imported");
}

// Nothing a row of a scan file names is looked at when it loads, inside the task's source (here the mount folder of
// its drive) or outside it: each row is listed with the size the file gives and no type of the file's own.
TEST_F(StoreQueries, AnImportedRowIsListedAsSavedWithoutALookAtWhatItNames)
{
    testing::TempDir source;
    testing::TempDir elsewhere;
    testing::TempDir device;
    const testing::TestDrives drives({ { 'E', device.write_text("e.img", "volume"), source.path() } });
    // These eight bytes are the PNG signature. Reading either file would give away an image type,
    // and a size of 12345 or 631 bytes, where the rows claim 40.
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(12345, 'p');
    const std::string outside = elsewhere.write_text("system.dat", png);
    const std::string inside = source.write_text("kept.dat", png.substr(0, 631));
    const foundation::ScanTask task = testing::completed_task("3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5c", "e", "E:\\");
    const auto row_file = [](const char* tree_path, bool deleted, const std::string& recoverable) {
        foundation::RecoveredFile file = testing::found_file(tree_path, std::nullopt, deleted, recoverable);
        file.size = 40;
        return file;
    };
    // The rows cover a file outside the source and one inside it, both as deleted and as not
    // deleted. The third path begins in the source and climbs out through "..", which reaches the
    // outside file when the two temporary folders are siblings.
    const std::vector<foundation::RecoveredFile> files = {
        row_file("/Scan Results/a/system.dat", false, outside),
        row_file("/Scan Results/b/system.dat", true, outside),
        row_file("/Scan Results/c/system.dat", false,
            source.path() + "/../" + fs::path(elsewhere.path()).filename().string() + "/system.dat"),
        row_file("/Scan Results/d/kept.dat", false, inside),
        row_file("/Scan Results/e/kept.dat", true, inside),
    };
    const auto imported = import_scan_into_store(m_harness.manager, task, files);
    ASSERT_TRUE(imported.has_value()) << display_error(imported);
    const auto page = list_files_in_folder_node_body(m_harness.manager, *imported, 0, 2, 10, 0, false);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->files.size(), files.size());
    for (const foundation::RecoveredFile& listed : page->files) {
        SCOPED_TRACE(listed.path);
        EXPECT_EQ(listed.size, 40);
        EXPECT_EQ(listed.mime_type, std::nullopt);
    }
}

TEST_F(StoreQueries, AnImportedIdOfTheProgramsFormIsKept)
{
    // Groups of 8, 4, 4, 4 and 12 hex digits with four hyphens make 36 characters, the same length
    // as the ids the import makes itself.
    const std::string id = "3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b";
    const auto imported = import_scan_into_store(m_harness.manager, testing::completed_task(id, "saved", "F:\\"),
        { testing::found_file("/F:/Deleted/only.bin", "5") });
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(*imported, id);
    EXPECT_EQ(m_harness.task(id).source, "F:\\");
    // The import writes its own message with the count of rows, and the wording stays "files" for
    // one.
    EXPECT_EQ(m_harness.task(id).message, "Imported: 1 files");
    EXPECT_EQ(list_files_in_folder_node_body(m_harness.manager, id, 0, 2, 10, 0, false)->total, 1U);
    EXPECT_TRUE(m_harness.manager.holds_task_folder(id));
}

TEST_F(StoreQueries, AQueryDuringABatchWaitsAndSeesIt)
{
    // Taken before the thread starts, so the query cannot read the store ahead of the batch and
    // answer 3.
    auto guard = m_harness.manager.store().write();
    AppResult<foundation::FilePage> page;
    std::thread query([&] { page = list_files_in_folder_node_body(m_harness.manager, "task-1", 0, 2, 10, 0, false); });
    // Gives the query time to reach the lock. If the thread is slower than this, the result is the
    // same, as it then reads after the batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    index::TreeWriter writer(**guard, "task-1");
    EXPECT_TRUE(writer.add_deleted_file("/E:/Deleted/late.bin", std::nullopt, std::nullopt, 1, "14", std::nullopt));
    {
        // Moving the guard into this block ends its life at the brace and frees the store. Joining
        // first would hang, with the query waiting for the guard and this thread for the query.
        const auto release = std::move(guard);
    }
    // page is written by the other thread, so it may be read only after this join.
    query.join();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->total, 4U);
}

} // namespace
} // namespace quillmar::tasks
