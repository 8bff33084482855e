// The task index's writers: insertion by tree path, folder nodes, child lists and the deleted counts.
#include "index/task_index.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "index/tree_path.h"

namespace quillmar::index {

constexpr std::string_view folder_category_text = "folder";
constexpr std::string_view inode_marker = "#inode=";
constexpr int max_counted_ancestors = 128;

// The calendar range the name of a second item may show: years 0 to 9999, so "%Y" is always four digits.
constexpr std::int64_t earliest_named_time = -62167219200; // 0000-01-01T00:00:00Z
constexpr std::int64_t latest_named_time = 253402300799; // 9999-12-31T23:59:59Z

static std::uint64_t listing_key(std::uint32_t key, std::uint32_t child_id)
{
    return (static_cast<std::uint64_t>(key) << 32) | child_id;
}

// "%Y%m%d_%H%M%S" in UTC, or none for 0 and times outside the named range.
static std::optional<std::string> compact_utc_time(std::optional<std::int64_t> seconds)
{
    if (!seconds || *seconds == 0 || *seconds < earliest_named_time || *seconds > latest_named_time)
        return std::nullopt;
    using namespace std::chrono;
    const sys_seconds time { std::chrono::seconds { *seconds } };
    const sys_days day = floor<days>(time);
    const year_month_day date { day };
    const hh_mm_ss clock { time - day };
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
        clock.minutes().count(), clock.seconds().count());
}

// The name of a second item at an occupied path: stem, "_", the time or "inode{inode}", then the extension.
static std::string second_item_name(
    std::string_view name, std::string_view inode, std::optional<std::int64_t> modified_at)
{
    const std::string_view base = strip_inode_key(name);
    const std::size_t dot = base.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? base.substr(0, dot) : base;
    const std::string_view extension = has_extension ? base.substr(dot) : std::string_view {};
    const auto time = compact_utc_time(modified_at);
    const std::string middle = time ? *time : fmt::format("inode{}", inode);
    return fmt::format("{}_{}{}", stem, middle, extension);
}

static bool is_given(const std::optional<std::string_view>& text)
{
    return text && !text->empty();
}

// The pool offsets of an item's texts, interned before anything changes so a full pool leaves the index as it was.
struct TaskIndex::InternedItem {
    std::uint32_t name { 0 };
    std::uint32_t mime_type { 0 };
    std::uint32_t category { 0 };
    std::uint32_t recoverable_path { 0 };
    std::uint32_t inode { 0 };
    std::uint32_t parent_path { 0 };
};

TaskIndex::TaskIndex()
    : TaskIndex(StringPool::max_buffer_bytes)
{
}

TaskIndex::TaskIndex(std::uint64_t pool_limit_bytes)
    : m_pool(pool_limit_bytes)
    , m_subtree_cache(std::make_unique<SubtreeCache>())
    , m_listed_under(1, no_list)
{
    // "folder" is the pool's first text; a limit too small to hold it leaves the category offset at 0.
    m_folder_category = m_pool.intern(folder_category_text).value_or(0);
}

TaskIndex new_task_index()
{
    return TaskIndex();
}

const std::vector<std::uint32_t>* TaskIndex::children_of(std::uint32_t parent_id) const
{
    const auto found = m_children.find(parent_id);
    return found == m_children.end() ? nullptr : &found->second;
}

const std::vector<std::uint32_t>* TaskIndex::folder_files(std::uint32_t folder_path_offset) const
{
    const auto found = m_folder_files.find(folder_path_offset);
    return found == m_folder_files.end() ? nullptr : &found->second;
}

bool TaskIndex::is_listed(std::uint32_t key, std::uint32_t child_id) const
{
    if (child_id < m_listed_under.size() && m_listed_under[child_id] == key && key != no_list)
        return true;
    return !m_extra_listings.empty() && m_extra_listings.contains(listing_key(key, child_id));
}

void TaskIndex::add_child(bool has_parent, std::uint32_t parent_id, std::uint32_t child_id)
{
    const std::uint32_t key = has_parent ? parent_id : 0;
    if (is_listed(key, child_id))
        return;
    m_children[key].push_back(child_id);
    if (key != no_list && child_id < m_listed_under.size() && m_listed_under[child_id] == no_list)
        m_listed_under[child_id] = key;
    else
        m_extra_listings.insert(listing_key(key, child_id));
}

void TaskIndex::remove_child(std::uint32_t key, std::uint32_t child_id)
{
    const auto list = m_children.find(key);
    if (list == m_children.end())
        return;
    std::erase(list->second, child_id);
    if (child_id < m_listed_under.size() && m_listed_under[child_id] == key)
        m_listed_under[child_id] = no_list;
    else
        m_extra_listings.erase(listing_key(key, child_id));
}

core::Result<std::uint32_t> TaskIndex::intern_parent_path(std::uint32_t path_offset)
{
    const std::string_view path = m_pool.view_at(path_offset).value_or(std::string_view {});
    return m_pool.intern(parent_tree_path_view(path));
}

std::optional<std::uint32_t> TaskIndex::parent_node_of_path(std::uint32_t path_offset) const
{
    const std::string_view path = m_pool.view_at(path_offset).value_or(std::string_view {});
    return m_pool.find(parent_tree_path_view(path));
}

core::Result<void> TaskIndex::count_deleted_in_ancestors(std::uint32_t path_offset)
{
    std::uint32_t current = TRY(intern_parent_path(path_offset));
    for (int visited = 0; visited < max_counted_ancestors; ++visited) {
        if (m_path_map.empty())
            return {};
        const auto id = m_path_map.find(current);
        if (!id)
            return {};
        const IndexNode* folder = node(*id);
        if (folder && folder->is_folder())
            ++m_deleted_counts[*id];
        // The walk goes on up to the root "/" itself: the tree shows the root's count beside "Scan Results", and it
        // must count every deleted file below it, not only those lying directly in it.
        const std::string_view text = m_pool.view_at(current).value_or(std::string_view {});
        const std::string_view parent = parent_tree_path_view(text);
        if (parent == text)
            return {};
        const auto parent_offset = m_pool.find(parent);
        if (!parent_offset)
            return {};
        current = *parent_offset;
    }
    return {};
}

std::unordered_set<std::uint32_t> TaskIndex::folder_path_offsets() const
{
    std::unordered_set<std::uint32_t> offsets;
    for (const IndexNode& candidate : m_nodes) {
        if (candidate.is_folder())
            offsets.insert(candidate.tree_path);
    }
    return offsets;
}

core::Result<std::uint32_t> TaskIndex::intern_name(
    std::string_view name, std::string_view path, std::uint32_t path_offset)
{
    // A name that is the path's last segment is read from the stored path itself: the pool reads an offset inside
    // a text as the rest of it, and a million file names need not be stored twice.
    if (!name.empty() && name.size() < path.size() && path.ends_with(name)
        && path[path.size() - name.size() - 1] == '/')
        return path_offset + static_cast<std::uint32_t>(path.size() - name.size());
    return m_pool.intern(name);
}

core::Result<TaskIndex::InternedItem> TaskIndex::intern_item(
    const IndexItem& item, std::string_view path, std::uint32_t path_offset)
{
    InternedItem texts;
    texts.name = TRY(intern_name(item.name, path, path_offset));
    if (item.mime_type)
        texts.mime_type = TRY(m_pool.intern(*item.mime_type));
    texts.category = TRY(m_pool.intern(item.category));
    if (item.recoverable_path)
        texts.recoverable_path = TRY(m_pool.intern(*item.recoverable_path));
    if (item.inode)
        texts.inode = TRY(m_pool.intern(*item.inode));
    // Interned for every item, folders too: an update that marks a file deleted counts it in its folders, and
    // that walk must not be the step that finds the pool full.
    texts.parent_path = TRY(intern_parent_path(path_offset));
    return texts;
}

core::Result<std::uint32_t> TaskIndex::append_node(const IndexNode& new_node)
{
    if (m_next_id == no_list) {
        return core::fail(
            core::ErrorCode::OutOfRange, fmt::format("task index full: {} nodes use every node id", m_nodes.size()));
    }
    const std::uint32_t id = m_next_id++;
    m_nodes.push_back(new_node);
    m_listed_under.push_back(no_list);
    m_path_map.insert_or_assign(new_node.tree_path, id);
    return id;
}

core::Result<std::uint32_t> TaskIndex::insert_index_path(const IndexItem& given)
{
    IndexItem item = given;
    // Storage for the path and name of a split-off second item; the loop below replaces the recursion of "insert
    // the item again at the new path", whose depth the data would decide.
    std::string split_path;
    std::string split_name;
    std::string scratch;
    for (;;) {
        const std::string_view path = normalize_tree_path_into(item.path, scratch);
        const std::uint32_t path_offset = TRY(m_pool.intern(path));
        const auto found = m_path_map.find(path_offset);
        if (!found) {
            const InternedItem texts = TRY(intern_item(item, path, path_offset));
            return create_node(item, path_offset, texts);
        }
        const std::uint32_t id = *found;
        if (!node(id)) {
            m_path_map.erase(path_offset);
            continue;
        }
        const IndexNode& existing = m_nodes[id - 1];
        if (!item.is_folder && is_given(item.inode)
            && (existing.inode == 0 || m_pool.find(*item.inode) != std::optional<std::uint32_t>(existing.inode))) {
            std::string next_path = fmt::format("{}{}{}", path, inode_marker, *item.inode);
            std::string next_name = second_item_name(item.name, *item.inode, item.modified_at);
            split_path = std::move(next_path);
            split_name = std::move(next_name);
            item.path = split_path;
            item.name = split_name;
            item.is_folder = false;
            continue;
        }
        const InternedItem texts = TRY(intern_item(item, path, path_offset));
        return update_node(id, item, path_offset, texts);
    }
}

core::Result<std::uint32_t> TaskIndex::create_node(
    const IndexItem& item, std::uint32_t path_offset, const InternedItem& texts)
{
    const bool parent_usable = item.has_parent && item.parent_id != 0;
    IndexNode fresh;
    fresh.parent = parent_usable ? item.parent_id : 0;
    fresh.name = texts.name;
    fresh.tree_path = path_offset;
    fresh.size = item.size;
    fresh.flags
        = static_cast<std::uint8_t>((item.is_folder ? node_flag_folder : 0) | (item.deleted ? node_flag_deleted : 0));
    fresh.mime_type = texts.mime_type;
    fresh.category = texts.category;
    fresh.recoverable_path = texts.recoverable_path;
    fresh.inode = texts.inode;
    const std::uint32_t id = TRY(append_node(fresh));
    add_child(parent_usable, item.parent_id, id);
    if (item.is_folder)
        return id;

    m_files.push_back(id);
    m_folder_files[texts.parent_path].push_back(id);
    ++m_file_count;
    if (item.deleted) {
        ++m_deleted_count;
        if (is_given(item.inode))
            ++m_deleted_with_inode_count;
        TRY_VOID(count_deleted_in_ancestors(path_offset));
    }
    ++m_generation;
    return id;
}

core::Result<std::uint32_t> TaskIndex::update_node(
    std::uint32_t id, const IndexItem& item, std::uint32_t path_offset, const InternedItem& texts)
{
    const bool parent_usable = item.has_parent && item.parent_id != 0;
    const bool was_folder = m_nodes[id - 1].is_folder();
    if (parent_usable && item.parent_id != m_nodes[id - 1].parent) {
        remove_child(m_nodes[id - 1].parent, id);
        add_child(true, item.parent_id, id);
    }
    if (item.deleted && !was_folder && !m_nodes[id - 1].is_deleted()) {
        ++m_deleted_count;
        if (is_given(item.inode) || m_nodes[id - 1].inode != 0)
            ++m_deleted_with_inode_count;
        TRY_VOID(count_deleted_in_ancestors(path_offset));
    }

    IndexNode& target = m_nodes[id - 1];
    if (parent_usable)
        target.parent = item.parent_id;
    target.name = texts.name;
    target.size = item.size;
    if (item.mime_type)
        target.mime_type = texts.mime_type;
    target.category = texts.category;
    if (item.deleted)
        target.flags |= node_flag_deleted;
    if (item.recoverable_path)
        target.recoverable_path = texts.recoverable_path;
    if (item.inode)
        target.inode = texts.inode;
    if (!was_folder)
        ++m_generation;
    return id;
}

core::Result<std::uint32_t> TaskIndex::ensure_dir_node(
    bool has_parent, std::uint32_t parent_id, std::string_view name, std::string_view path)
{
    std::string scratch;
    const std::string_view normalized = normalize_tree_path_into(path, scratch);
    const std::uint32_t path_offset = TRY(m_pool.intern(normalized));
    if (const auto found = m_path_map.find(path_offset))
        return *found;
    const std::uint32_t name_offset = TRY(intern_name(name, normalized, path_offset));
    IndexNode folder;
    folder.parent = has_parent && parent_id != 0 ? parent_id : 0;
    folder.name = name_offset;
    folder.tree_path = path_offset;
    folder.flags = node_flag_folder;
    folder.category = m_folder_category;
    const std::uint32_t id = TRY(append_node(folder));
    add_child(has_parent, parent_id, id);
    return id;
}

} // namespace quillmar::index
