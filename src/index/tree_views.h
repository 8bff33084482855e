// Tree views: nodes as TreeNodeView rows, one level of children at a time, and the whole tree of a task as nested
// FolderEntryView rows (every node up to 8000 nodes, folders only above), with counts of deleted files. Nothing
// here recurses: trees of any depth (an imported scan file is outside input) are walked with explicit stacks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/app_error.h"
#include "foundation/tree_views.h"
#include "index/task_index.h"

namespace quillmar::index {

class TaskStore;

/// Above this many nodes build_file_tree sends folders only.
constexpr std::uint64_t full_tree_node_limit = 8000;

/// The view of node n; none for 0 and ids past the last node. Folders carry their deleted-count entry, and
/// hasDeletedChildren from it or, when it is 0 or absent, from has_deleted_files_below.
[[nodiscard]] std::optional<foundation::TreeNodeView> tree_node_view(
    const TaskIndex& index, std::string_view task_id, std::uint32_t node_id);

/// True when some folder or file below the folder has a non-zero deleted-count entry. Each node is visited once,
/// even when the child lists form a cycle.
[[nodiscard]] bool has_deleted_files_below(const TaskIndex& index, std::uint32_t folder_id);

/// The children of a node, folders first, each group by stored name in byte order. A parent that is absent, 0 or
/// 2^32 and above lists the top level.
[[nodiscard]] std::vector<foundation::TreeNodeView> list_child_nodes(
    const TaskIndex& index, std::string_view task_id, std::optional<std::int64_t> parent_id);

/// The child folders of a node by stored name in byte order, without grandchildren.
[[nodiscard]] std::vector<foundation::FolderEntryView> list_child_folders(
    const TaskIndex& index, std::string_view task_id, std::optional<std::int64_t> parent_id);

/// The whole tree of the task after completing its folder nodes (a failure of that step is ignored): every node
/// up to 8000 nodes, with counts of deleted files and folders in each subtree; above, folders only, with counts of
/// deleted files whose parent folder is in the tree. TaskNotFound.
[[nodiscard]] foundation::AppResult<std::vector<foundation::FolderEntryView>> build_file_tree(
    TaskStore& store, std::string_view task_id);

/// The entries of the rows whose parentId is parent (none: rows without a parentId), in tree-path order, each with
/// its children nested (files have none) and the full-tree counts.
[[nodiscard]] std::vector<foundation::FolderEntryView> build_folder_tree(
    std::span<const foundation::TreeNodeView> rows, std::optional<std::int64_t> parent);

/// As build_folder_tree for folder rows: every entry a folder without category, counts 0.
[[nodiscard]] std::vector<foundation::FolderEntryView> folder_entries_of(
    std::span<const foundation::TreeNodeView> rows, std::optional<std::int64_t> parent);

/// Sets each entry's deletedFileCount to its own direct count plus those of all entries below it, and
/// hasDeletedChildren to that total being non-zero or the entry being deleted; returns the entry's total.
std::uint64_t aggregate_deleted_counts(
    foundation::FolderEntryView& entry, const std::unordered_map<std::int64_t, std::uint64_t>& direct_counts);

} // namespace quillmar::index
