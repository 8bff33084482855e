/*
 * Checks TaskManager through the free task commands and queries: what they answer on a poisoned
 * store, what copies of a manager share, and which task folders it keeps locked. Each test builds
 * its own TasksHarness, which puts the working folders in a temporary place and runs thread bodies
 * inline, so a body given to the thread starter has ended before the start call returns. The tests
 * then read back what the commands left in the store, the controls and on disk.
 */
#include "tasks/task_manager.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/app_folders.h"
#include "platform/folder_lock.h"
#include "tasks/folder_priming.h"
#include "tasks/store_queries.h"
#include "tasks/task_control.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

using foundation::AppError;
using foundation::AppResult;
using testing::TasksHarness;

constexpr std::string_view busy_text = "Index is busy, please try again shortly";

// Success gets a text of its own, so a call that gets through the poisoned lock shows up as "(no
// error)" in the comparison instead of reading an error that is not there.
template <typename T> std::string display_error(const AppResult<T>& result)
{
    return result ? std::string("(no error)") : foundation::fmt_app_error(result.error());
}

TEST(TaskManager, APoisonedStoreMakesEveryTaskCommandAndQueryAnswerBusy)
{
    TasksHarness harness;
    // The task must be stored before the poisoning, because add_task() needs the write lock. With
    // a stored id, a busy answer comes from the lock and not from a failed lookup.
    const std::string task_id = harness.add_task();
    harness.poison_store();
    const TaskManager& manager = harness.manager;

    foundation::ScanTask task;
    task.id = "other";
    struct Row {
        const char* name;
        std::string error;
    };
    // The calls run in order while this array is built, all on the same poisoned store; the loop
    // below only compares texts.
    const Row rows[] = {
        { "list_tasks", display_error(list_tasks_body(manager)) },
        { "start_scan", display_error(start_scan_body(manager, {})) },
        { "pause_task", display_error(pause_task_body(manager, task_id)) },
        { "cancel_task", display_error(cancel_task_body(manager, task_id)) },
        { "resume_task", display_error(resume_task_body(manager, task_id)) },
        { "list_tree_children", display_error(list_tree_children_body(manager, task_id, std::nullopt)) },
        { "list_files_in_folder_node",
            display_error(list_files_in_folder_node_body(manager, task_id, 0, 2, 10, 0, false)) },
        { "search_files", display_error(search_files_body(manager, task_id, "a", std::nullopt, 2, 10)) },
        { "list_tree_child_dirs", display_error(list_tree_child_dirs_body(manager, task_id, std::nullopt)) },
        { "get_file_tree", display_error(get_file_tree_body(manager, task_id)) },
        { "snapshot_tasks_with_files", display_error(snapshot_tasks_with_files(manager, task)) },
        { "import_scan_into_store", display_error(import_scan_into_store(manager, task, {})) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error, busy_text);
    }
    // The priming speaks the scan's language for the same state.
    EXPECT_EQ(
        display_error(fls_exfat_prime_folder_body(manager, task_id, 1, std::nullopt)), "Database lock unavailable");
    // A refused command must not announce a change that the store never took.
    EXPECT_TRUE(harness.events->events().empty());
}

TEST(TaskManager, CopiesShareTheStoreAndTheControls)
{
    TasksHarness harness;
    const TaskManager copy = harness.manager;
    // Started through the copy and looked up through the original. The last argument is the flag
    // that allow_system() is expected to report below.
    const auto started = start_scan_body(copy, { "n", "quick", "volume", "E:\\", true });
    ASSERT_TRUE(started.has_value());
    const auto listed = list_tasks_body(harness.manager);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ(listed->front().id, *started);
    EXPECT_TRUE(harness.manager.scan_control().allow_system(*started));

    // Registered on the copy, cancelled on the original, read on the copy: with separate controls
    // the flag would stay unset.
    copy.recover_control().register_recover_job("job");
    harness.manager.recover_control().cancel_recover_flag("job");
    EXPECT_TRUE(copy.recover_control().is_recover_cancelled("job"));
}

TEST(TaskManager, HoldsTheFolderOfEveryTaskItCreatesOrImports)
{
    TasksHarness harness;
    const auto started = start_scan_body(harness.manager, { "n", "quick", "volume", "E:\\", false });
    ASSERT_TRUE(started.has_value());
    foundation::ScanTask task;
    task.id = "imported-task";
    task.status = "completed";
    const auto imported = import_scan_into_store(harness.manager, task, {});
    ASSERT_TRUE(imported.has_value());

    for (const std::string& text : { *started, *imported }) {
        SCOPED_TRACE(text);
        // The work path is built from a parsed TaskId, while holds_task_folder() takes the id as
        // text.
        const core::TaskId id = core::TaskId::parse(text).value();
        EXPECT_TRUE(std::filesystem::is_directory(platform::task_work_path(platform::work_dir(), id)));
        EXPECT_TRUE(harness.manager.holds_task_folder(text));
        // Another holder (a pruning of another instance) is refused while the task's lock is held.
        EXPECT_FALSE(platform::FolderLock::acquire(platform::task_work_path(platform::work_dir(), id)).has_value());
    }
}

} // namespace
} // namespace quillmar::tasks
