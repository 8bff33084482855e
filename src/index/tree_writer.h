// TreeWriter: how scan results enter a task's index: tree paths, the chain of folders above each result (cached
// per writer), the per-drive virtual roots of deleted items, and the repair of missing folders above deleted files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/app_error.h"
#include "foundation/recovered_file.h"
#include "index/task_store.h"

namespace quillmar::index {

/// The name of every task's root node "/".
constexpr std::string_view scan_results_root_name = "Scan Results";

/// A short-lived writer for one task; the caller holds the store's exclusive lock for as long as it lives. Every
/// operation returns the node id or the store's error (TaskNotFound; Other when the index is full) and stops at
/// the first error, keeping the folders made before it. A path on disk becomes a recoverable path byte for byte,
/// UTF-8 or not, as reads and copies open it; only what is shown or sent as JSON converts it.
class TreeWriter {
public:
    TreeWriter(TaskStore& store, std::string task_id);
    /// A writer that starts from a folder cache an earlier writer of the same task handed back.
    TreeWriter(TaskStore& store, std::string task_id, TextMap<std::uint32_t> folder_cache);

    /// The id of the root "/", creating it with that name when the task has none.
    [[nodiscard]] foundation::AppResult<std::uint32_t> tree_root_node(std::string_view name);

    /// The id of the deepest folder of folder_path (the root when it has no segments), creating the missing ones.
    [[nodiscard]] foundation::AppResult<std::uint32_t> ensure_parent_dirs(std::string_view folder_path);

    /// A deleted file at map_virtual_root(path). Its name is the given one or the leaf without "#inode=...", and
    /// its category the name's (category_of_name), as for every file the writer adds. With a source file that is
    /// an existing regular file, MIME type and size come from it and it becomes the recoverable path; otherwise
    /// the given size stays.
    [[nodiscard]] foundation::AppResult<std::uint32_t> add_deleted_file(std::string_view path,
        std::optional<std::string_view> name, const std::optional<std::string>& source_file, std::uint64_t size,
        std::optional<std::string_view> inode, std::optional<std::int64_t> modified_at);

    /// A deleted folder at map_virtual_root(path), named by its leaf; remembered in the folder cache.
    [[nodiscard]] foundation::AppResult<std::uint32_t> add_deleted_folder(
        std::string_view path, std::uint64_t size, std::optional<std::string_view> inode);

    /// A file found on disk at tree_path (no virtual-root mapping). Size from the disk file (0 when unreadable);
    /// category from the tree path's leaf; the MIME type sniffed from the disk file unless extension_only.
    [[nodiscard]] foundation::AppResult<std::uint32_t> add_disk_file(std::string_view tree_path,
        const std::string& disk_path, bool deleted, std::optional<std::string_view> inode, bool extension_only);

    /// A file a listing names at tree_path (no virtual-root mapping), standing on a placeholder whose bytes are not
    /// the file's: the size is the listing's, the category the name's, and the placeholder becomes the
    /// recoverable path.
    [[nodiscard]] foundation::AppResult<std::uint32_t> add_listed_file(std::string_view tree_path,
        const std::string& placeholder, bool deleted, std::string_view inode, std::uint64_t size);

    /// A file of a saved scan, at its saved path (a deleted one at map_virtual_root of it, as add_deleted_file puts
    /// it) with the fields the page shows as saved: name, size (0 for a negative one), MIME type, deleted flag,
    /// recoverable path (an existing file's own path when it has none) and inode; its category is its name's, as on
    /// every road. Nothing is read from disk, where a recoverable path may be a
    /// placeholder that holds none of the file's bytes, or a file that changed since.
    [[nodiscard]] foundation::AppResult<std::uint32_t> add_saved_file(const foundation::RecoveredFile& file);

    /// Hands the folder cache (normalised tree path to folder node id) back, leaving the writer's empty.
    [[nodiscard]] TextMap<std::uint32_t> take_folder_cache() { return std::exchange(m_folder_cache, {}); }

    TaskStore& store() { return m_store; }
    const std::string& task_id() const { return m_task_id; }

private:
    [[nodiscard]] foundation::AppResult<std::uint32_t> parent_of(std::string_view parent_path);
    /// An item at a normalised tree path, which must outlive it, below its folders (made when missing), named by its
    /// leaf; everything else is left for the caller.
    [[nodiscard]] foundation::AppResult<IndexItem> item_at(std::string_view tree_path);

    TaskStore& m_store;
    std::string m_task_id;
    TextMap<std::uint32_t> m_folder_cache;
};

/// A writer for task_id with an empty folder cache.
[[nodiscard]] TreeWriter new_tree_writer(TaskStore& store, std::string task_id);

/// Creates the folder nodes missing above the task's deleted files (and the root); returns how many folders below
/// the root were created (a file already standing at a folder's path is kept and not counted), or TaskNotFound
/// (Other when the index is full).
[[nodiscard]] foundation::AppResult<std::uint64_t> ensure_dir_chain(TaskStore& store, std::string_view task_id);

/// The normalised path split at its last '/': /a/b gives (/a, b), /a gives (/, a), /a/b/ gives (/a/b, "").
[[nodiscard]] std::pair<std::string, std::string> split_tree_path(std::string_view path);

/// The short forms of deleted-item paths in their virtual roots: /Recycle Bin/X... to /X:/Recycle Bin...,
/// /Lost Files/Nameless Files/X... to /X:/Deleted/Nameless Files..., /Lost Files/X[/Deleted]... to /X:/Deleted...,
/// /Lost Path/X... to /X:/Lost Path..., /Deleted/X... to /X:/Deleted...; X is one character followed by the end or
/// '/'. Any other text comes back unchanged.
[[nodiscard]] std::string map_virtual_root(std::string_view path);

/// True for "/", "//", "" and "\": the normalised path without trailing '/' is empty.
[[nodiscard]] bool is_root_tree_path(std::string_view path);

} // namespace quillmar::index
