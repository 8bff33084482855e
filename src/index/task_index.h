// TaskIndex: the in-memory tree of one scan task's found files and folders, with the lists, maps and counters the
// listings read, and its two writers (insert_index_path, ensure_dir_node).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "index/chunked_list.h"
#include "index/flat_u32_map.h"
#include "index/string_pool.h"

namespace quillmar::index {

constexpr std::uint8_t node_flag_folder = 0x01;
constexpr std::uint8_t node_flag_deleted = 0x02;

/// One found file or folder: numbers only, every text a pool offset (0 = none). Laid out widest first so a node
/// takes 40 bytes.
struct IndexNode {
    std::uint64_t size { 0 }; ///< bytes; 0 for folders made by ensure_dir_node
    std::uint32_t parent { 0 }; ///< parent node id, 0 when none
    std::uint32_t name { 0 }; ///< name shown for the node
    std::uint32_t tree_path { 0 }; ///< normalised tree path, the path map's key
    std::uint32_t mime_type { 0 }; ///< 0 for none
    std::uint32_t category { 0 }; ///< category text; "folder" for folders
    std::uint32_t recoverable_path { 0 }; ///< a file on disk holding the content, 0 for none
    std::uint32_t inode { 0 }; ///< the file system's reference text, 0 for none
    std::uint8_t flags { 0 }; ///< node_flag_folder, node_flag_deleted

    bool is_folder() const { return (flags & node_flag_folder) != 0; }
    bool is_deleted() const { return (flags & node_flag_deleted) != 0; }
};

/// Filter code of folder listings and searches: 0 files without the deleted flag, 2 all files, any other code only
/// files with it.
using DeletedFilter = std::uint8_t;

[[nodiscard]] inline bool passes_deleted_filter(DeletedFilter filter, bool deleted)
{
    if (filter == 0)
        return !deleted;
    if (filter == 2)
        return true;
    return deleted;
}

/// One item for insert_index_path, fields in the operation's argument order. Optional texts: absent leaves a
/// stored value alone on update; empty text is stored as none on creation and clears on update.
struct IndexItem {
    bool has_parent { false };
    std::uint32_t parent_id { 0 };
    std::string_view name;
    std::string_view path; ///< any tree-path form
    bool is_folder { false };
    std::uint64_t size { 0 };
    std::optional<std::string_view> mime_type;
    std::string_view category;
    bool deleted { false };
    std::optional<std::string_view> recoverable_path;
    std::optional<std::string_view> inode;
    std::optional<std::int64_t> modified_at; ///< seconds since 1970-01-01 UTC
};

/// What a folder listing of the subtree below a folder computed, valid for one generation.
struct SubtreeCacheEntry {
    std::uint64_t generation { 0 };
    std::vector<std::uint32_t> file_ids;
};

/// Filled by the readers under the shared store lock, hence its own mutex.
struct SubtreeCache {
    std::mutex mutex;
    std::map<std::pair<std::string, DeletedFilter>, SubtreeCacheEntry> entries;
};

/// Node ids are 1-based positions in the node list; id 0 means none. Ids and pool offsets never change: the index
/// only grows. The writers fail only when the string pool is full (OutOfRange) or the node ids run out; what was
/// written before the failing call stays consistent.
class TaskIndex {
public:
    /// An empty index whose pool holds "folder" at offset 1 and whose first node will get id 1.
    TaskIndex();
    /// As TaskIndex(), with the string pool capped at pool_limit_bytes.
    explicit TaskIndex(std::uint64_t pool_limit_bytes);

    TaskIndex(TaskIndex&&) noexcept = default;
    TaskIndex& operator=(TaskIndex&&) noexcept = default;

    /// Adds the item at its path or updates the node there; returns the id of the node now holding it. A file with
    /// an inode at a path held by a node with no or another inode gets a node of its own at "{path}#inode={inode}".
    [[nodiscard]] core::Result<std::uint32_t> insert_index_path(const IndexItem& item);

    /// The id of the node at path (whatever its kind), creating a folder node when there is none.
    [[nodiscard]] core::Result<std::uint32_t> ensure_dir_node(
        bool has_parent, std::uint32_t parent_id, std::string_view name, std::string_view path);

    /// Appends child to the child list of parent_id (of 0 without parent) unless the list holds it already.
    void add_child(bool has_parent, std::uint32_t parent_id, std::uint32_t child_id);

    /// The pool offset of the parent tree path of the path at path_offset, interning it when new.
    [[nodiscard]] core::Result<std::uint32_t> intern_parent_path(std::uint32_t path_offset);

    /// Adds 1 to the deleted count of each folder node above the file path at path_offset, the root "/" included,
    /// up to 128 folders; the walk stops at the first folder path without a node.
    [[nodiscard]] core::Result<void> count_deleted_in_ancestors(std::uint32_t path_offset);

    /// The pool offset of the parent tree path when that text is already pooled, else none. Never interns.
    std::optional<std::uint32_t> parent_node_of_path(std::uint32_t path_offset) const;

    /// Interns a text in the index's pool (the folder-chain repair interns the paths it walks).
    [[nodiscard]] core::Result<std::uint32_t> intern(std::string_view text) { return m_pool.intern(text); }

    /// The tree-path offsets of all folder nodes.
    std::unordered_set<std::uint32_t> folder_path_offsets() const;

    const StringPool& pool() const { return m_pool; }
    /// The node with that id, or null for 0 and ids past the last node.
    const IndexNode* node(std::uint64_t id) const
    {
        return id == 0 || id > m_nodes.size() ? nullptr : &m_nodes[static_cast<std::size_t>(id - 1)];
    }
    const ChunkedList<IndexNode>& nodes() const { return m_nodes; }
    /// Ids of every file node, in creation order.
    const std::vector<std::uint32_t>& files() const { return m_files; }
    /// The path map: tree-path offset to node id.
    const FlatU32Map& path_map() const { return m_path_map; }
    /// The node at a tree-path offset, from the path map.
    std::optional<std::uint32_t> node_at_path(std::uint32_t path_offset) const { return m_path_map.find(path_offset); }
    /// Child ids of a parent (0 for nodes without parent) in attachment order; null when it has no entry.
    const std::vector<std::uint32_t>* children_of(std::uint32_t parent_id) const;
    const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children_map() const { return m_children; }
    /// Ids of the file nodes created directly in the folder with that tree-path offset; null when none.
    const std::vector<std::uint32_t>* folder_files(std::uint32_t folder_path_offset) const;
    const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& folder_files_map() const
    {
        return m_folder_files;
    }
    /// Folder id to the count of deleted files below it.
    const std::unordered_map<std::uint32_t, std::uint32_t>& deleted_counts() const { return m_deleted_counts; }
    /// True while every node sits in the child list of its own parent (key 0 without one) and in no other: no
    /// add_child call has listed a node a second time. Readers may then follow parent links instead of child lists.
    bool child_lists_follow_parents() const { return m_extra_listings.empty(); }
    /// Written by nothing in this system; kept for the readers, which show an entry when there is one.
    const std::unordered_map<std::uint32_t, std::string>& recovery_sources() const { return m_recovery_sources; }
    const std::unordered_map<std::uint32_t, float>& recovery_scores() const { return m_recovery_scores; }

    std::uint64_t file_count() const { return m_file_count; }
    std::uint64_t deleted_file_count() const { return m_deleted_count; }
    std::uint64_t deleted_with_inode_count() const { return m_deleted_with_inode_count; }
    /// Changes whenever the set or the fields of file nodes change.
    std::uint64_t generation() const { return m_generation; }
    std::uint32_t next_id() const { return m_next_id; }
    std::uint32_t folder_category_offset() const { return m_folder_category; }
    /// The readers' cache; has its own mutex.
    SubtreeCache& subtree_cache() const { return *m_subtree_cache; }

private:
    struct InternedItem;

    [[nodiscard]] core::Result<std::uint32_t> intern_name(
        std::string_view name, std::string_view path, std::uint32_t path_offset);
    [[nodiscard]] core::Result<InternedItem> intern_item(
        const IndexItem& item, std::string_view path, std::uint32_t path_offset);
    [[nodiscard]] core::Result<std::uint32_t> create_node(
        const IndexItem& item, std::uint32_t path_offset, const InternedItem& texts);
    [[nodiscard]] core::Result<std::uint32_t> update_node(
        std::uint32_t id, const IndexItem& item, std::uint32_t path_offset, const InternedItem& texts);
    [[nodiscard]] core::Result<std::uint32_t> append_node(const IndexNode& node);
    void remove_child(std::uint32_t key, std::uint32_t child_id);
    bool is_listed(std::uint32_t key, std::uint32_t child_id) const;

    StringPool m_pool;
    ChunkedList<IndexNode> m_nodes;
    std::vector<std::uint32_t> m_files;
    FlatU32Map m_path_map;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_children;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_folder_files;
    std::unordered_map<std::uint32_t, std::uint32_t> m_deleted_counts;
    std::unordered_map<std::uint32_t, std::string> m_recovery_sources;
    std::unordered_map<std::uint32_t, float> m_recovery_scores;
    std::uint64_t m_file_count { 0 };
    std::uint64_t m_deleted_count { 0 };
    std::uint64_t m_deleted_with_inode_count { 0 };
    std::uint64_t m_generation { 0 };
    std::unique_ptr<SubtreeCache> m_subtree_cache;
    std::uint32_t m_next_id { 1 };
    std::uint32_t m_folder_category { 0 };

    // Membership of the child lists, so add_child's duplicate test costs O(1) even for folders with a million
    // children. A child sits in at most one list in practice: m_listed_under[child] names it (no_list when none);
    // pairs beyond that one, if a caller ever attaches a child twice, go to m_extra_listings.
    static constexpr std::uint32_t no_list = 0xFFFFFFFF;
    std::vector<std::uint32_t> m_listed_under;
    std::unordered_set<std::uint64_t> m_extra_listings;
};

/// An empty index (see TaskIndex()).
[[nodiscard]] TaskIndex new_task_index();

} // namespace quillmar::index
