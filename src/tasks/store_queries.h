// The index queries of the page and the scan file's reads and writes of the store: each one lock of the task
// store around one call of the index, released before the answer returns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "foundation/page_results.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "foundation/tree_views.h"
#include "index/task_index.h"
#include "tasks/task_manager.h"

namespace quillmar::tasks {

// Every query fails with index_busy_error() while the store's lock is poisoned and with TaskNotFound for an
// unknown task (reported by the index where the index looks the task up); the index's own errors pass unchanged.

/// The children of a node (read lock); an absent parent, 0 or one above 2^32 - 1 lists the top level.
[[nodiscard]] foundation::AppResult<std::vector<foundation::TreeNodeView>> list_tree_children_body(
    const TaskManager& manager, std::string_view task_id, std::optional<std::int64_t> parent_id);

/// One page of a folder's files (read lock); node 0 stands for every file of the task.
[[nodiscard]] foundation::AppResult<foundation::FilePage> list_files_in_folder_node_body(const TaskManager& manager,
    std::string_view task_id, std::uint64_t node_id, index::DeletedFilter filter, std::uint64_t limit,
    std::uint64_t offset, bool include_subtree);

/// The files matching a name fragment, category and deleted filter (read lock), at most limit of them.
[[nodiscard]] foundation::AppResult<std::vector<foundation::RecoveredFile>> search_files_body(
    const TaskManager& manager, std::string_view task_id, std::string_view query,
    std::optional<std::string_view> category, index::DeletedFilter filter, std::uint64_t limit);

/// The child folders of a node (read lock).
[[nodiscard]] foundation::AppResult<std::vector<foundation::FolderEntryView>> list_tree_child_dirs_body(
    const TaskManager& manager, std::string_view task_id, std::optional<std::int64_t> parent_id);

/// The task's whole folder tree (write lock: the missing folder nodes are made first).
[[nodiscard]] foundation::AppResult<std::vector<foundation::FolderEntryView>> get_file_tree_body(
    const TaskManager& manager, std::string_view task_id);

/// Every file of one task, for the scan file (read lock).
[[nodiscard]] foundation::AppResult<std::vector<foundation::RecoveredFile>> snapshot_tasks_with_files(
    const TaskManager& manager, const foundation::ScanTask& task);

/// Loads one task of a scan file (write lock) under its saved id when that is a core::TaskId no task has, else
/// under a new one (TaskStore::id_for_import), looking only at the copies its rows name inside what the task
/// scanned (ScannedSource::readable), and holds its working folder; returns the id.
[[nodiscard]] foundation::AppResult<std::string> import_scan_into_store(
    const TaskManager& manager, foundation::ScanTask task, std::vector<foundation::RecoveredFile> files);

} // namespace quillmar::tasks
