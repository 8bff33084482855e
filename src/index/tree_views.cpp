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

// Answers has_deleted_files_below for the folders of one listing. A small subtree is walked down its child lists,
// which ends at the first folder with a deleted count. A large one (the root of a million-file task) would mean
// reading every file entry below it; there, while child lists follow parent links, the folders above every counted
// folder are marked once by walking up, and each question is a lookup.
class DeletedBelow {
public:
    explicit DeletedBelow(const TaskIndex& index)
        : m_index(index)
    {
    }

    bool operator()(std::uint32_t folder_id)
    {
        if (!m_marked.empty())
            return is_marked(folder_id);
        const auto walked = walk_down(folder_id, m_index.child_lists_follow_parents() ? walk_budget : SIZE_MAX);
        if (walked)
            return *walked;
        mark_folders_above_counts();
        return is_marked(folder_id);
    }

private:
    static constexpr std::size_t walk_budget = 8192;

    // The answer, or none when more than budget child entries would have to be read.
    std::optional<bool> walk_down(std::uint32_t folder_id, std::size_t budget) const
    {
        const std::vector<std::uint32_t>* children = m_index.children_of(folder_id);
        if (!children)
            return false;
        std::vector<const std::vector<std::uint32_t>*> pending { children };
        std::unordered_set<std::uint32_t> expanded { folder_id };
        std::size_t read = 0;
        while (!pending.empty()) {
            const std::vector<std::uint32_t>& list = *pending.back();
            pending.pop_back();
            read += list.size();
            if (read > budget)
                return std::nullopt;
            for (const std::uint32_t child : list) {
                // Only folders carry deleted counts, so a file child is passed over without a lookup.
                const IndexNode* node = m_index.node(child);
                if (node && !node->is_folder())
                    continue;
                if (deleted_count_of(m_index, child) != 0)
                    return true;
                if (!node || !expanded.insert(child).second)
                    continue;
                if (const std::vector<std::uint32_t>* grandchildren = m_index.children_of(child))
                    pending.push_back(grandchildren);
            }
        }
        return false;
    }

    // Every node whose child lists lead, through folders only, to a folder with a non-zero deleted count. Each
    // node is marked once; a node that is no folder is marked but not passed through, as the walk down would not
    // expand it. Parent loops end at the first node marked before.
    void mark_folders_above_counts()
    {
        // One flag per node id; a parent id past the last node names no node, its walk ends there unmarked.
        m_marked.assign(m_index.nodes().size() + 1, false);
        for (const auto& [counted, count] : m_index.deleted_counts()) {
            const IndexNode* node = count == 0 ? nullptr : m_index.node(counted);
            if (!node)
                continue;
            std::uint32_t parent = node->parent;
            while (parent != 0 && parent < m_marked.size() && !m_marked[parent]) {
                m_marked[parent] = true;
                const IndexNode* above = m_index.node(parent);
                if (!above->is_folder())
                    break;
                parent = above->parent;
            }
        }
    }

    bool is_marked(std::uint32_t id) const { return id < m_marked.size() && m_marked[id]; }

    const TaskIndex& m_index;
    std::vector<bool> m_marked; // empty until marked
};

void fill_deleted_fields(DeletedBelow& deleted_below, const TaskIndex& index, std::uint32_t id, bool is_folder,
    bool& has_deleted, std::uint32_t& deleted_count)
{
    has_deleted = false;
    deleted_count = 0;
    if (!is_folder)
        return;
    deleted_count = deleted_count_of(index, id);
    has_deleted = deleted_count != 0 || deleted_below(id);
}

// The fields of a node that the nested tree reads, as views into the pool: the tree builders of a large task
// then copy only the texts they send.
struct NodeRow {
    std::int64_t id { 0 };
    std::optional<std::int64_t> parent_id;
    std::string_view name;
    std::string_view tree_path;
    bool is_directory { false };
    std::int64_t size { 0 };
    std::string_view category;
    bool deleted { false };
};

std::optional<TreeNodeView> node_view(
    const TaskIndex& index, std::string_view task_id, std::uint32_t node_id, DeletedBelow& deleted_below)
{
    const IndexNode* node = index.node(node_id);
    if (!node)
        return std::nullopt;
    TreeNodeView view = plain_view(index, task_id, node_id, *node);
    fill_deleted_fields(
        deleted_below, index, node_id, node->is_folder(), view.has_deleted_children, view.deleted_file_count);
    return view;
}

enum class TreeKind { Full, FoldersOnly };

// Row indices ordered by (parent, tree path, row position), so each parent's children form one run in the order
// the tree shows them; a run is found by binary search.
template <typename Row> class RowGroups {
public:
    explicit RowGroups(std::span<const Row> rows)
        : m_rows(rows)
        , m_order(rows.size())
    {
        for (std::size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = i;
        std::sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
            const auto key_a = key_of(a);
            const auto key_b = key_of(b);
            if (key_a != key_b)
                return key_a < key_b;
            const int order = m_rows[a].tree_path.compare(m_rows[b].tree_path);
            if (order != 0)
                return order < 0;
            return a < b;
        });
    }

    /// The children of parent (none: the rows without a parentId) in tree-path order.
    std::span<const std::size_t> children_of(std::optional<std::int64_t> parent) const
    {
        const Key key { parent.has_value(), parent.value_or(0) };
        const auto [first, last] = std::equal_range(m_order.begin(), m_order.end(), key, KeyLess { this });
        return { first, last };
    }

private:
    using Key = std::pair<bool, std::int64_t>;

    Key key_of(std::size_t row) const
    {
        const auto& parent = m_rows[row].parent_id;
        return { parent.has_value(), parent.value_or(0) };
    }

    struct KeyLess {
        const RowGroups* groups;
        bool operator()(std::size_t row, const Key& key) const { return groups->key_of(row) < key; }
        bool operator()(const Key& key, std::size_t row) const { return key < groups->key_of(row); }
    };

    std::span<const Row> m_rows;
    std::vector<std::size_t> m_order;
};

// The nested entries of the rows below parent. Rows are grouped by parentId once; every reachable row is then
// built once, children before their parent, so neither the depth nor the number of folders can make it recurse or
// rescan the rows.
template <typename Row>
std::vector<FolderEntryView> nest_rows(std::span<const Row> rows, std::optional<std::int64_t> parent, TreeKind kind)
{
    const RowGroups<Row> groups(rows);
    const std::span<const std::size_t> selected = groups.children_of(parent);

    // Breadth-first discovery: a row is claimed by the first row that reaches it, and every parent is discovered
    // before its children.
    constexpr std::size_t unclaimed = SIZE_MAX;
    constexpr std::size_t claimed_by_caller = SIZE_MAX - 1;
    std::vector<std::size_t> claimed_by(rows.size(), unclaimed);
    std::vector<std::size_t> discovered;
    for (const std::size_t i : selected) {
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
        for (const std::size_t child : groups.children_of(rows[i].id)) {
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
        const Row& row = rows[i];
        FolderEntryView& entry = built[i];
        entry.id = row.id;
        entry.name = std::string(row.name);
        entry.size = row.size;
        entry.deleted = row.deleted;
        entry.is_directory = kind == TreeKind::FoldersOnly || row.is_directory;
        if (kind == TreeKind::Full && !row.is_directory)
            entry.category = std::string(row.category);
        if (!expands(i))
            continue;
        std::uint64_t count = row.deleted ? 1 : 0;
        for (const std::size_t child : groups.children_of(row.id)) {
            if (claimed_by[child] != i)
                continue;
            count += rows[child].is_directory ? subtree_counts[child] : (rows[child].deleted ? 1 : 0);
            entry.children.push_back(std::move(built[child]));
        }
        if (kind == TreeKind::Full) {
            subtree_counts[i] = count;
            entry.deleted_file_count = clamped_count(count);
            entry.has_deleted_children = count != 0;
        }
    }

    std::vector<FolderEntryView> result;
    result.reserve(selected.size());
    for (const std::size_t i : selected) {
        if (claimed_by[i] == claimed_by_caller)
            result.push_back(std::move(built[i]));
    }
    return result;
}

// Rows of the given ids, in id order: the nesting orders each parent's children by tree path itself, which gives
// the order a sort of all rows by tree path would.
std::vector<NodeRow> node_rows(const TaskIndex& index, const std::vector<std::uint32_t>& ids)
{
    const StringPool& pool = index.pool();
    std::vector<NodeRow> rows;
    rows.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        const IndexNode& node = *index.node(id);
        NodeRow row;
        row.id = id;
        if (node.parent != 0)
            row.parent_id = node.parent;
        row.name = pool_text(pool, node.name);
        row.tree_path = pool_text(pool, node.tree_path);
        row.is_directory = node.is_folder();
        row.size = static_cast<std::int64_t>(std::min<std::uint64_t>(node.size, INT64_MAX));
        row.category = pool_text(pool, node.category);
        row.deleted = node.is_deleted();
        rows.push_back(row);
    }
    return rows;
}

std::vector<FolderEntryView> full_tree(const TaskIndex& index)
{
    std::vector<std::uint32_t> ids(index.nodes().size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<std::uint32_t>(i + 1);
    const std::vector<NodeRow> rows = node_rows(index, ids);
    return nest_rows(std::span<const NodeRow>(rows), std::nullopt, TreeKind::Full);
}

std::vector<FolderEntryView> folders_only_tree(const TaskIndex& index)
{
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < index.nodes().size(); ++i) {
        if (index.nodes()[i].is_folder())
            ids.push_back(static_cast<std::uint32_t>(i + 1));
    }
    const std::vector<NodeRow> rows = node_rows(index, ids);
    std::vector<FolderEntryView> entries
        = nest_rows(std::span<const NodeRow>(rows), std::nullopt, TreeKind::FoldersOnly);

    // Each deleted file counts for the folder row whose tree path is its parent path. The folder-files map holds
    // every file under the pool offset of exactly that parent path, and the path map names the node at that path,
    // so one pass over the map counts without reading a path text.
    std::unordered_map<std::int64_t, std::uint64_t> direct_counts;
    for (const auto& [parent_path, file_ids] : index.folder_files_map()) {
        const auto folder_id = index.node_at_path(parent_path);
        const IndexNode* folder = folder_id ? index.node(*folder_id) : nullptr;
        if (!folder || !folder->is_folder())
            continue;
        std::uint64_t deleted = 0;
        for (const std::uint32_t id : file_ids) {
            const IndexNode* node = index.node(id);
            deleted += node && !node->is_folder() && node->is_deleted() ? 1 : 0;
        }
        if (deleted != 0)
            direct_counts[*folder_id] += deleted;
    }
    for (FolderEntryView& entry : entries)
        aggregate_deleted_counts(entry, direct_counts);
    return entries;
}

} // namespace

bool has_deleted_files_below(const TaskIndex& index, std::uint32_t folder_id)
{
    DeletedBelow deleted_below(index);
    return deleted_below(folder_id);
}

std::optional<TreeNodeView> tree_node_view(const TaskIndex& index, std::string_view task_id, std::uint32_t node_id)
{
    DeletedBelow deleted_below(index);
    return node_view(index, task_id, node_id, deleted_below);
}

std::vector<TreeNodeView> list_child_nodes(
    const TaskIndex& index, std::string_view task_id, std::optional<std::int64_t> parent_id)
{
    DeletedBelow deleted_below(index);
    std::vector<TreeNodeView> rows;
    for (const std::uint32_t id : children_or_empty(index, child_list_key(parent_id))) {
        if (auto view = node_view(index, task_id, id, deleted_below))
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
    DeletedBelow deleted_below(index);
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
        fill_deleted_fields(deleted_below, index, id, true, row.has_deleted_children, row.deleted_file_count);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FolderEntryView> build_folder_tree(std::span<const TreeNodeView> rows, std::optional<std::int64_t> parent)
{
    return nest_rows(rows, parent, TreeKind::Full);
}

std::vector<FolderEntryView> folder_entries_of(std::span<const TreeNodeView> rows, std::optional<std::int64_t> parent)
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
        return full_tree(*index);
    return folders_only_tree(*index);
}

} // namespace quillmar::index
