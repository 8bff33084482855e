// Tree views, child listings and the nested folder tree, all built with explicit stacks.
#include "index/tree_views.h"

#include <algorithm>
#include <unordered_set>

#include "index/node_order_internal.h"
#include "index/task_store.h"
#include "index/tree_path.h"
#include "index/tree_writer.h"

namespace quillmar::index {

namespace {

using foundation::FolderEntryView;
using foundation::TreeNodeView;

constexpr std::uint64_t top_level_limit = std::uint64_t { 1 } << 32;

std::optional<std::string> optional_text(const StringPool& pool, std::uint32_t offset)
{
    if (offset == 0)
        return std::nullopt;
    return pool.string_at(offset);
}

std::uint32_t deleted_count_of(const TaskIndex& index, std::uint32_t id)
{
    const auto found = index.deleted_counts().find(id);
    return found == index.deleted_counts().end() ? 0 : found->second;
}

std::uint32_t clamped_count(std::uint64_t count)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

// The children-map key a parentId names; none for a value that can name no node (it lists nothing).
std::optional<std::uint32_t> child_list_key(std::optional<std::int64_t> parent_id)
{
    if (!parent_id || *parent_id == 0 || static_cast<std::uint64_t>(*parent_id) >= top_level_limit) {
        if (parent_id && *parent_id < 0)
            return std::nullopt;
        return 0;
    }
    return static_cast<std::uint32_t>(*parent_id);
}

const std::vector<std::uint32_t>& children_or_empty(const TaskIndex& index, std::optional<std::uint32_t> key)
{
    static const std::vector<std::uint32_t> none;
    if (!key)
        return none;
    const std::vector<std::uint32_t>* children = index.children_of(*key);
    return children ? *children : none;
}

// The view without hasDeletedChildren and deletedFileCount, which the nested tree computes itself.
TreeNodeView plain_view(const TaskIndex& index, std::string_view task_id, std::uint32_t id, const IndexNode& node)
{
    const StringPool& pool = index.pool();
    TreeNodeView view;
    view.id = id;
    view.task_id = std::string(task_id);
    if (node.parent != 0)
        view.parent_id = node.parent;
    view.name = std::string(pool_text(pool, node.name));
    view.tree_path = std::string(pool_text(pool, node.tree_path));
    view.is_directory = node.is_folder();
    view.size = static_cast<std::int64_t>(std::min<std::uint64_t>(node.size, INT64_MAX));
    view.mime_type = optional_text(pool, node.mime_type);
    view.category = std::string(pool_text(pool, node.category));
    view.deleted = node.is_deleted();
    view.recoverable_path = optional_text(pool, node.recoverable_path);
    view.inode = optional_text(pool, node.inode);
    if (const auto source = index.recovery_sources().find(id); source != index.recovery_sources().end())
        view.recovery_source = source->second;
    if (const auto score = index.recovery_scores().find(id); score != index.recovery_scores().end())
        view.recovery_score = static_cast<double>(score->second);
    return view;
}

void fill_deleted_fields(const TaskIndex& index, std::uint32_t id, bool is_folder, bool& has_deleted,
    std::uint32_t& deleted_count)
{
    has_deleted = false;
    deleted_count = 0;
    if (!is_folder)
        return;
    deleted_count = deleted_count_of(index, id);
    has_deleted = deleted_count != 0 || has_deleted_files_below(index, id);
}

bool path_less(const TreeNodeView& a, const TreeNodeView& b)
{
    return a.tree_path < b.tree_path;
}

enum class TreeKind { Full, FoldersOnly };

// The nested entries of the rows below parent. Rows are grouped by parentId once; every reachable row is then
// built once, children before their parent, so neither the depth nor the number of folders can make it recurse or
// rescan the rows.
std::vector<FolderEntryView> nest_rows(
    std::span<const TreeNodeView> rows, std::optional<std::int64_t> parent, TreeKind kind)
{
    std::vector<std::size_t> top_level;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].parent_id)
            groups[*rows[i].parent_id].push_back(i);
        else
            top_level.push_back(i);
    }
    const auto order_group = [&rows](std::vector<std::size_t>& group) {
        const auto less = [&rows](std::size_t a, std::size_t b) { return path_less(rows[a], rows[b]); };
        if (!std::is_sorted(group.begin(), group.end(), less))
            std::stable_sort(group.begin(), group.end(), less);
    };
    order_group(top_level);
    for (auto& [id, group] : groups)
        order_group(group);

    const std::vector<std::size_t>* selected = &top_level;
    static const std::vector<std::size_t> nothing;
    if (parent) {
        const auto found = groups.find(*parent);
        selected = found == groups.end() ? &nothing : &found->second;
    }

    // Breadth-first discovery: a row is claimed by the first row that reaches it, and every parent is discovered
    // before its children.
    constexpr std::size_t unclaimed = SIZE_MAX;
    constexpr std::size_t claimed_by_caller = SIZE_MAX - 1;
    std::vector<std::size_t> claimed_by(rows.size(), unclaimed);
    std::vector<std::size_t> discovered;
    for (const std::size_t i : *selected) {
        if (claimed_by[i] == unclaimed) {
            claimed_by[i] = claimed_by_caller;
            discovered.push_back(i);
        }
    }
    const auto expands = [&rows, kind](std::size_t i) { return kind == TreeKind::FoldersOnly || rows[i].is_directory; };
    for (std::size_t next = 0; next < discovered.size(); ++next) {
        const std::size_t i = discovered[next];
        if (!expands(i))
            continue;
        const auto group = groups.find(rows[i].id);
        if (group == groups.end())
            continue;
        for (const std::size_t child : group->second) {
            if (claimed_by[child] == unclaimed) {
                claimed_by[child] = i;
                discovered.push_back(child);
            }
        }
    }

    std::vector<FolderEntryView> built(rows.size());
    std::vector<std::uint64_t> subtree_counts(rows.size(), 0);
    for (auto it = discovered.rbegin(); it != discovered.rend(); ++it) {
        const std::size_t i = *it;
        const TreeNodeView& row = rows[i];
        FolderEntryView& entry = built[i];
        entry.id = row.id;
        entry.name = row.name;
        entry.size = row.size;
        entry.deleted = row.deleted;
        entry.is_directory = kind == TreeKind::FoldersOnly || row.is_directory;
        if (kind == TreeKind::Full && !row.is_directory)
            entry.category = row.category;
        if (!expands(i))
            continue;
        std::uint64_t count = row.deleted ? 1 : 0;
        if (const auto group = groups.find(row.id); group != groups.end()) {
            for (const std::size_t child : group->second) {
                if (claimed_by[child] != i)
                    continue;
                count += rows[child].is_directory ? subtree_counts[child] : (rows[child].deleted ? 1 : 0);
                entry.children.push_back(std::move(built[child]));
            }
        }
        if (kind == TreeKind::Full) {
            subtree_counts[i] = count;
            entry.deleted_file_count = clamped_count(count);
            entry.has_deleted_children = count != 0;
        }
    }

    std::vector<FolderEntryView> result;
    result.reserve(selected->size());
    for (const std::size_t i : *selected) {
        if (claimed_by[i] == claimed_by_caller)
            result.push_back(std::move(built[i]));
    }
    return result;
}

// Node rows of the given ids in tree-path order.
std::vector<TreeNodeView> rows_in_path_order(const TaskIndex& index, std::string_view task_id,
    std::vector<std::uint32_t> ids)
{
    sort_ids(index, ids, NodeKey::TreePath);
    std::vector<TreeNodeView> rows;
    rows.reserve(ids.size());
    for (const std::uint32_t id : ids)
        rows.push_back(plain_view(index, task_id, id, *index.node(id)));
    return rows;
}

std::vector<FolderEntryView> full_tree(const TaskIndex& index, std::string_view task_id)
{
    std::vector<std::uint32_t> ids(index.nodes().size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<std::uint32_t>(i + 1);
    const std::vector<TreeNodeView> rows = rows_in_path_order(index, task_id, std::move(ids));
    return build_folder_tree(rows, std::nullopt);
}

std::vector<FolderEntryView> folders_only_tree(const TaskIndex& index, std::string_view task_id)
{
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < index.nodes().size(); ++i) {
        if (index.nodes()[i].is_folder())
            ids.push_back(static_cast<std::uint32_t>(i + 1));
    }
    const std::vector<TreeNodeView> rows = rows_in_path_order(index, task_id, std::move(ids));
    std::vector<FolderEntryView> entries = folder_entries_of(rows, std::nullopt);

    // Each deleted file counts for the folder row whose tree path is its parent path.
    std::unordered_map<std::string_view, std::int64_t> folder_by_path;
    folder_by_path.reserve(rows.size());
    for (const TreeNodeView& row : rows)
        folder_by_path.emplace(row.tree_path, row.id);
    std::unordered_map<std::int64_t, std::uint64_t> direct_counts;
    for (const std::uint32_t id : index.files()) {
        const IndexNode* node = index.node(id);
        if (!node || !node->is_deleted())
            continue;
        const auto folder = folder_by_path.find(parent_tree_path_view(pool_text(index.pool(), node->tree_path)));
        if (folder != folder_by_path.end())
            ++direct_counts[folder->second];
    }
    for (FolderEntryView& entry : entries)
        aggregate_deleted_counts(entry, direct_counts);
    return entries;
}

} // namespace

bool has_deleted_files_below(const TaskIndex& index, std::uint32_t folder_id)
{
    const std::vector<std::uint32_t>* children = index.children_of(folder_id);
    if (!children)
        return false;
    std::vector<std::uint32_t> pending(children->rbegin(), children->rend());
    std::unordered_set<std::uint32_t> expanded { folder_id };
    while (!pending.empty()) {
        const std::uint32_t child = pending.back();
        pending.pop_back();
        if (deleted_count_of(index, child) != 0)
            return true;
        const IndexNode* node = index.node(child);
        if (!node || !node->is_folder() || !expanded.insert(child).second)
            continue;
        if (const std::vector<std::uint32_t>* grandchildren = index.children_of(child))
            pending.insert(pending.end(), grandchildren->rbegin(), grandchildren->rend());
    }
    return false;
}

std::optional<TreeNodeView> tree_node_view(const TaskIndex& index, std::string_view task_id, std::uint32_t node_id)
{
    const IndexNode* node = index.node(node_id);
    if (!node)
        return std::nullopt;
    TreeNodeView view = plain_view(index, task_id, node_id, *node);
    fill_deleted_fields(index, node_id, node->is_folder(), view.has_deleted_children, view.deleted_file_count);
    return view;
}

std::vector<TreeNodeView> list_child_nodes(
    const TaskIndex& index, std::string_view task_id, std::optional<std::int64_t> parent_id)
{
    std::vector<TreeNodeView> rows;
    for (const std::uint32_t id : children_or_empty(index, child_list_key(parent_id))) {
        if (auto view = tree_node_view(index, task_id, id))
            rows.push_back(std::move(*view));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TreeNodeView& a, const TreeNodeView& b) {
        if (a.is_directory != b.is_directory)
            return a.is_directory;
        return a.name < b.name;
    });
    return rows;
}

std::vector<FolderEntryView> list_child_folders(
    const TaskIndex& index, std::string_view task_id, std::optional<std::int64_t> parent_id)
{
    (void)task_id;
    std::vector<std::uint32_t> folders;
    for (const std::uint32_t id : children_or_empty(index, child_list_key(parent_id))) {
        const IndexNode* node = index.node(id);
        if (node && node->is_folder())
            folders.push_back(id);
    }
    sort_ids(index, folders, NodeKey::Name);
    std::vector<FolderEntryView> rows;
    rows.reserve(folders.size());
    for (const std::uint32_t id : folders) {
        const IndexNode& node = *index.node(id);
        FolderEntryView row;
        row.id = id;
        row.name = std::string(pool_text(index.pool(), node.name));
        row.is_directory = true;
        row.size = static_cast<std::int64_t>(std::min<std::uint64_t>(node.size, INT64_MAX));
        row.deleted = node.is_deleted();
        fill_deleted_fields(index, id, true, row.has_deleted_children, row.deleted_file_count);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FolderEntryView> build_folder_tree(
    std::span<const TreeNodeView> rows, std::optional<std::int64_t> parent)
{
    return nest_rows(rows, parent, TreeKind::Full);
}

std::vector<FolderEntryView> folder_entries_of(
    std::span<const TreeNodeView> rows, std::optional<std::int64_t> parent)
{
    return nest_rows(rows, parent, TreeKind::FoldersOnly);
}

std::uint64_t aggregate_deleted_counts(
    FolderEntryView& entry, const std::unordered_map<std::int64_t, std::uint64_t>& direct_counts)
{
    const auto direct = [&direct_counts](const FolderEntryView& view) -> std::uint64_t {
        const auto found = direct_counts.find(view.id);
        return found == direct_counts.end() ? 0 : found->second;
    };
    struct Frame {
        FolderEntryView* entry;
        std::size_t next_child;
        std::uint64_t total;
    };
    std::vector<Frame> stack { { &entry, 0, direct(entry) } };
    std::uint64_t total = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next_child < frame.entry->children.size()) {
            FolderEntryView* child = &frame.entry->children[frame.next_child++];
            stack.push_back({ child, 0, direct(*child) });
            continue;
        }
        frame.entry->deleted_file_count = clamped_count(frame.total);
        frame.entry->has_deleted_children = frame.total != 0 || frame.entry->deleted;
        total = frame.total;
        stack.pop_back();
        if (!stack.empty())
            stack.back().total += total;
    }
    return total;
}

foundation::AppResult<std::vector<FolderEntryView>> build_file_tree(TaskStore& store, std::string_view task_id)
{
    // Completing the folder nodes only helps the view; the tree is built from what the index holds either way.
    (void)ensure_dir_chain(store, task_id);
    const TaskIndex* index = TRY(store.find_task_index(task_id));
    if (index->nodes().size() <= full_tree_node_limit)
        return full_tree(*index, task_id);
    return folders_only_tree(*index, task_id);
}

} // namespace quillmar::index
