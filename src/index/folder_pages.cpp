// Folder pages, file rows and the subtree cache.
#include "index/folder_pages.h"

#include <algorithm>

#include "index/node_order_internal.h"
#include "index/task_store.h"
#include "index/tree_path.h"
#include "index/tree_writer.h"

namespace quillmar::index {

namespace {

using foundation::FilePage;
using foundation::RecoveredFile;

// Turns the file nodes of a task's index into rows for display, mostly one page at a time. A page
// request first chooses node ids: every listed file for node 0, the file itself for a file node,
// and the direct files or the whole subtree for a folder. Rows are then built only for the ids on
// the page. Subtree lists are sorted once and kept in the index's cache, which has its own mutex
// and is valid for one generation of the index; the other lists are gathered anew for each
// request.
std::optional<std::string> optional_text(const StringPool& pool, std::uint32_t offset)
{
    if (offset == 0)
        return std::nullopt;
    return pool.string_at(offset);
}

bool is_listed_file(const TaskIndex& index, std::uint32_t id, DeletedFilter filter)
{
    const IndexNode* node = index.node(id);
    return node && !node->is_folder() && passes_deleted_filter(filter, node->is_deleted());
}

// The three filter behaviours as cache key: codes other than 0 and 2 all act as 1.
DeletedFilter canonical_filter(DeletedFilter filter)
{
    // Codes 1 and 5, for example, share one cache entry.
    return filter == 0 || filter == 2 ? filter : DeletedFilter { 1 };
}

std::string_view without_trailing_slashes(std::string_view path)
{
    // "/a//" becomes "/a", and "/" becomes empty, which is_under_folder takes as the whole tree.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

FileRows page_rows(const TaskIndex& index, std::string_view task_id, std::span<const std::uint32_t> ids,
    std::uint64_t offset, std::uint64_t limit, NodeKey key)
{
    FileRows rows;
    // The total counts all ids before the page is cut, so a caller can work out how many pages
    // there are.
    rows.total = ids.size();
    for (const std::uint32_t id : ordered_page(index, ids, key, offset, limit)) {
        if (auto row = recovered_file_of_node(index, task_id, id))
            rows.files.push_back(std::move(*row));
    }
    return rows;
}

std::vector<std::uint32_t> compute_subtree_ids(const TaskIndex& index, std::string_view folder, DeletedFilter filter)
{
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t id : index.files()) {
        if (!is_listed_file(index, id, filter))
            continue;
        // The node can be used without a null test because is_listed_file has already ruled that
        // out.
        if (is_under_folder(pool_text(index.pool(), index.node(id)->tree_path), folder))
            ids.push_back(id);
    }
    // Sorting before the list is cached lets later pages be cut from it by offset alone.
    sort_ids(index, ids, NodeKey::TreePath);
    return ids;
}

} // namespace

bool is_under_folder(std::string_view path, std::string_view folder)
{
    folder = without_trailing_slashes(folder);
    if (folder.empty())
        return true;
    // The slash test keeps "/ab" out of "/a". The size test comes first so that the index is in
    // range, and it also means a folder is not under itself.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::optional<RecoveredFile> recovered_file_of_node(
    const TaskIndex& index, std::string_view task_id, std::uint32_t node_id)
{
    const IndexNode* node = index.node(node_id);
    if (!node || node->is_folder())
        return std::nullopt;
    const StringPool& pool = index.pool();
    RecoveredFile row;
    row.id = node_id;
    row.task_id = std::string(task_id);
    row.path = display_path(pool_text(pool, node->tree_path));
    row.name = std::string(strip_inode_key(pool_text(pool, node->name)));
    // Sizes above INT64_MAX are capped, as the cast would otherwise make them negative.
    row.size = static_cast<std::int64_t>(std::min<std::uint64_t>(node->size, INT64_MAX));
    row.mime_type = optional_text(pool, node->mime_type);
    row.category = std::string(pool_text(pool, node->category));
    row.deleted = node->is_deleted();
    row.recoverable_path = optional_text(pool, node->recoverable_path);
    row.inode = optional_text(pool, node->inode);
    return row;
}

FileRows page_files_by_path(const TaskIndex& index, std::string_view task_id, std::span<const std::uint32_t> ids,
    std::uint64_t offset, std::uint64_t limit)
{
    return page_rows(index, task_id, ids, offset, limit, NodeKey::TreePath);
}

FileRows page_files_by_name(const TaskIndex& index, std::string_view task_id, std::span<const std::uint32_t> ids,
    std::uint64_t offset, std::uint64_t limit)
{
    return page_rows(index, task_id, ids, offset, limit, NodeKey::Name);
}

std::vector<std::uint32_t> subtree_file_ids(const TaskIndex& index, std::string_view folder_path, DeletedFilter filter)
{
    const std::string_view folder = without_trailing_slashes(folder_path);
    auto key = std::make_pair(std::string(folder), canonical_filter(filter));
    SubtreeCache& cache = index.subtree_cache();
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.entries.find(key);
        // An entry from another generation counts as a miss and is overwritten below. On a hit the
        // list is copied while the lock is held, since another thread may replace the entry
        // afterwards.
        if (found != cache.entries.end() && found->second.generation == index.generation())
            return found->second.file_ids;
    }
    // The list is computed without the cache's lock, so other readers of the index are never held up by it.
    const std::uint64_t generation = index.generation();
    // The generation was read before this scan. If it moves on meanwhile, the list is stored under
    // the old number and the next call computes it again.
    std::vector<std::uint32_t> ids = compute_subtree_ids(index, folder, filter);
    {
        const std::lock_guard lock(cache.mutex);
        // Two threads that miss together both compute the list, and the later one replaces the
        // entry. The ids are copied because they are also returned.
        cache.entries.insert_or_assign(std::move(key), SubtreeCacheEntry { generation, ids });
    }
    return ids;
}

std::vector<std::uint32_t> folder_file_ids(
    const TaskIndex& index, std::uint32_t folder_path_offset, DeletedFilter filter)
{
    std::vector<std::uint32_t> ids;
    // Direct files are looked up by the pool offset of the folder's path, not by its node id. Null
    // gives an empty list.
    const std::vector<std::uint32_t>* direct = index.folder_files(folder_path_offset);
    if (!direct)
        return ids;
    for (const std::uint32_t id : *direct) {
        if (is_listed_file(index, id, filter))
            ids.push_back(id);
    }
    return ids;
}

foundation::AppResult<FilePage> list_folder_page(const TaskStore& store, std::string_view task_id,
    std::uint64_t node_id, DeletedFilter filter, std::uint64_t offset, std::uint64_t limit, bool include_subtree)
{
    // A limit of 0 becomes 1, and the page reports the limit used, not the one asked for.
    const std::uint64_t clamped = std::clamp<std::uint64_t>(limit, 1, max_page_limit);
    const TaskIndex* index = TRY(store.find_task_index(task_id));

    FilePage page;
    page.offset = offset;
    page.limit = clamped;
    if (node_id == 0) {
        std::vector<std::uint32_t> ids;
        for (const std::uint32_t id : index->files()) {
            if (is_listed_file(*index, id, filter))
                ids.push_back(id);
        }
        FileRows rows = page_files_by_path(*index, task_id, ids, offset, clamped);
        page.files = std::move(rows.files);
        page.total = static_cast<std::int64_t>(rows.total);
        return page;
    }

    // The range test must come before the id is narrowed: 4294967297 would turn into 1 and show
    // another node's file.
    const IndexNode* node = node_id > UINT32_MAX ? nullptr : index->node(node_id);
    if (!node)
        return core::failure(foundation::AppError::file_not_found(static_cast<std::int64_t>(node_id)));
    const auto id = static_cast<std::uint32_t>(node_id);

    if (!node->is_folder()) {
        if (auto row = recovered_file_of_node(*index, task_id, id))
            page.files.push_back(std::move(*row));
        // A file node answers with itself alone, so the requested offset, limit and deleted filter
        // have no effect.
        page.total = 1;
        page.offset = 0;
        page.limit = 1;
        return page;
    }

    const std::string_view path = pool_text(index->pool(), node->tree_path);
    // The root is listed with its whole subtree even when include_subtree is false.
    if (!include_subtree && !is_root_tree_path(path)) {
        const std::vector<std::uint32_t> ids = folder_file_ids(*index, node->tree_path, filter);
        FileRows rows = page_files_by_name(*index, task_id, ids, offset, clamped);
        page.files = std::move(rows.files);
        page.total = static_cast<std::int64_t>(rows.total);
        return page;
    }

    // These ids come in tree path order, while a folder's direct files above are ordered by name.
    const std::vector<std::uint32_t> ids = subtree_file_ids(*index, path, filter);
    page.total = static_cast<std::int64_t>(ids.size());
    // An offset at or past the end gives no rows but still the right total.
    if (offset < ids.size()) {
        // Adding only what is left keeps the sum from overflowing and the end within the list: 250
        // ids, offset 200 and limit 100 give 200 + 50 = 250.
        const std::size_t end
            = static_cast<std::size_t>(offset + std::min<std::uint64_t>(clamped, ids.size() - offset));
        for (std::size_t i = static_cast<std::size_t>(offset); i < end; ++i) {
            if (auto row = recovered_file_of_node(*index, task_id, ids[i]))
                page.files.push_back(std::move(*row));
        }
    }
    return page;
}

foundation::AppResult<std::vector<RecoveredFile>> list_task_files(const TaskStore& store, std::string_view task_id)
{
    const TaskIndex* index = TRY(store.find_task_index(task_id));
    std::vector<RecoveredFile> rows;
    rows.reserve(index->files().size());
    // Rows keep the index's own file order, with no filter, sorting or page limit.
    for (const std::uint32_t id : index->files()) {
        if (auto row = recovered_file_of_node(*index, task_id, id))
            rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace quillmar::index
