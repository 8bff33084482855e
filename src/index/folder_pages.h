// Folder pages and file rows: the read side that turns index nodes into RecoveredFile rows, one page of a folder
// (direct files by name, or the whole subtree by tree path, cached per generation), and the display forms.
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
#include "index/task_index.h"
#include "index/tree_path.h"

namespace quillmar::index {

class TaskStore;

/// The largest page; a limit of 0 is taken as 1.
constexpr std::uint64_t max_page_limit = 2000;

/// One page of files. nodeId 0: every file of the task in tree-path order. A folder: its direct files in name order,
/// or (includeSubtree, and always for the root) every file below it in tree-path order. A file node: that file
/// alone (total 1, offset 0, limit 1). total counts the matching files; offset is as asked, limit as clamped.
/// TaskNotFound; FileNotFound for nodeId 2^32 or more or past the last node.
[[nodiscard]] foundation::AppResult<foundation::FilePage> list_folder_page(const TaskStore& store,
    std::string_view task_id, std::uint64_t node_id, DeletedFilter filter, std::uint64_t offset, std::uint64_t limit,
    bool include_subtree);

/// A page of the ids in a stable tree-path order (by_path) or stored-name order (by_name); rows for ids that name
/// no file are dropped. The second value is the number of ids given.
struct FileRows {
    std::vector<foundation::RecoveredFile> files;
    std::uint64_t total { 0 };
};
[[nodiscard]] FileRows page_files_by_path(const TaskIndex& index, std::string_view task_id,
    std::span<const std::uint32_t> ids, std::uint64_t offset, std::uint64_t limit);
[[nodiscard]] FileRows page_files_by_name(const TaskIndex& index, std::string_view task_id,
    std::span<const std::uint32_t> ids, std::uint64_t offset, std::uint64_t limit);

/// The files below folder_path passing the filter, in tree-path order; kept in the index's subtree cache until
/// the index's generation changes.
[[nodiscard]] std::vector<std::uint32_t> subtree_file_ids(
    const TaskIndex& index, std::string_view folder_path, DeletedFilter filter);

/// The files created directly in the folder with that tree-path offset and passing the filter, in creation order.
[[nodiscard]] std::vector<std::uint32_t> folder_file_ids(
    const TaskIndex& index, std::uint32_t folder_path_offset, DeletedFilter filter);

/// True when path begins with folder (trailing '/' removed) and "/"; every path is under the root; a folder is not
/// under itself.
[[nodiscard]] bool is_under_folder(std::string_view path, std::string_view folder);

/// The row of a file node; none for id 0, ids past the last node and folders.
[[nodiscard]] std::optional<foundation::RecoveredFile> recovered_file_of_node(
    const TaskIndex& index, std::string_view task_id, std::uint32_t node_id);

/// Every file of the task as a row, in creation order; TaskNotFound.
[[nodiscard]] foundation::AppResult<std::vector<foundation::RecoveredFile>> list_task_files(
    const TaskStore& store, std::string_view task_id);

} // namespace quillmar::index
