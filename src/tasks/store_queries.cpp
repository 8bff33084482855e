// The store query bodies.
#include "tasks/store_queries.h"

#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "index/search.h"
#include "index/tree_views.h"

namespace quillmar::tasks {

namespace {

using foundation::AppResult;

// Runs query on the task's index under the read lock.
template <typename Query>
auto with_task_index(const TaskManager& manager, std::string_view task_id, Query&& query)
    -> AppResult<decltype(query(std::declval<const index::TaskIndex&>()))>
{
    // The guard is a named local so that the lock covers both the lookup and the query. It is
    // released only after the answer has been built, so a query should return values of its own
    // and no pointers or references into the index.
    const auto guard = read_lock_tasks(manager);
    if (!guard)
        return core::failure(guard.error());
    const auto found = (*guard)->find_task_index(task_id);
    if (!found)
        return core::failure(found.error());
    // A failed lookup has returned above, so a query only runs on an index that was found.
    return query(**found);
}

} // namespace

AppResult<std::vector<foundation::TreeNodeView>> list_tree_children_body(
    const TaskManager& manager, std::string_view task_id, std::optional<std::int64_t> parent_id)
{
    return with_task_index(manager, task_id,
        [&](const index::TaskIndex& found) { return index::list_child_nodes(found, task_id, parent_id); });
}

AppResult<foundation::FilePage> list_files_in_folder_node_body(const TaskManager& manager, std::string_view task_id,
    std::uint64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset, bool include_subtree)
{
    // This takes the lock itself instead of going through with_task_index, because the page is
    // built from the whole store and the index looks up the task from its id.
    const auto guard = read_lock_tasks(manager);
    if (!guard)
        return core::failure(guard.error());
    // The index takes offset before limit, the reverse of this function's own order. Both are
    // 64-bit integers, so a mix-up would still compile: limit 50 and offset 100 must arrive as
    // 100, 50.
    return index::list_folder_page(**guard, task_id, node_id, filter, offset, limit, include_subtree);
}

AppResult<std::vector<foundation::RecoveredFile>> search_files_body(const TaskManager& manager,
    std::string_view task_id, std::string_view query, std::optional<std::string_view> category,
    index::DeletedFilter filter, std::uint64_t limit)
{
    return with_task_index(manager, task_id, [&](const index::TaskIndex& found) {
        return index::search_index_files(found, task_id, query, category, filter, limit);
    });
}

AppResult<std::vector<foundation::FolderEntryView>> list_tree_child_dirs_body(
    const TaskManager& manager, std::string_view task_id, std::optional<std::int64_t> parent_id)
{
    return with_task_index(manager, task_id,
        [&](const index::TaskIndex& found) { return index::list_child_folders(found, task_id, parent_id); });
}

AppResult<std::vector<foundation::FolderEntryView>> get_file_tree_body(
    const TaskManager& manager, std::string_view task_id)
{
    auto guard = write_lock_tasks(manager);
    if (!guard)
        return core::failure(guard.error());
    return index::build_file_tree(**guard, task_id);
}

AppResult<std::vector<foundation::RecoveredFile>> snapshot_tasks_with_files(
    const TaskManager& manager, const foundation::ScanTask& task)
{
    const auto guard = read_lock_tasks(manager);
    if (!guard)
        return core::failure(guard.error());
    // Only the id of the given task is used; its other fields play no part in which files come
    // back.
    return index::list_task_files(**guard, task.id);
}

AppResult<std::string> import_scan_into_store(
    const TaskManager& manager, foundation::ScanTask task, std::vector<foundation::RecoveredFile> files)
{
    // Filled inside the block and read after it, so the folder is locked on disk once the store's
    // lock is free again.
    std::optional<core::TaskId> imported;
    {
        auto guard = write_lock_tasks(manager);
        if (!guard)
            return core::failure(guard.error());
        // Choosing the id and importing under it share one write guard, so no other thread can
        // take the id in between.
        core::TaskId task_id = TRY((*guard)->id_for_import(task.id));
        // The saved id may have been replaced, so the task is given the chosen one before it is
        // stored.
        task.id = task_id.text();
        // A failed import returns here, before any folder is held.
        TRY_VOID(index::import_scan_tasks(**guard, task_id, task, files));
        imported = std::move(task_id);
    }
    manager.hold_task_folder(*imported);
    return imported->text();
}

} // namespace quillmar::tasks
