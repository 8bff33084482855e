// Batch writers in slices of 500 with a fresh tree writer each, and the import of a saved scan task.
#include "index/batch_writers.h"

#include <fmt/format.h>

#include "index/path_forms.h"
#include "index/task_store.h"
#include "index/tree_path.h"
#include "index/tree_writer.h"

namespace quillmar::index {

namespace {

using foundation::AppResult;

// Runs write(writer, entry) for every entry, a new writer (and a root check) for each slice of 500.
template <typename Entry, typename Write>
AppResult<std::uint64_t> write_in_slices(
    TaskStore& store, std::string_view task_id, std::span<const Entry> entries, Write&& write)
{
    // On an error TRY leaves with that error alone: the count is lost, and nothing here takes back
    // the entries already written.
    std::uint64_t added = 0;
    // 1200 entries give the slices 0 to 499, 500 to 999 and 1000 to 1199. An empty span makes no
    // writer at all, so the root is not asked for and the result is 0.
    for (std::size_t start = 0; start < entries.size(); start += batch_slice_entries) {
        const std::size_t end = std::min(entries.size(), start + batch_slice_entries);
        TreeWriter writer(store, std::string(task_id));
        TRY(writer.tree_root_node(scan_results_root_name));
        for (std::size_t i = start; i < end; ++i) {
            TRY(write(writer, entries[i]));
            ++added;
        }
    }
    return added;
}

} // namespace

std::string fat32_source_key(std::uint32_t first_cluster, std::uint64_t size)
{
    // FAT numbers its data clusters from 2, so 0 and 1 both mean no start cluster and must give
    // the same key: cluster 1 with size 10 gives "fat32:0:10", cluster 5 gives "fat32:5:10".
    return fmt::format("fat32:{}:{}", first_cluster <= 1 ? 0 : first_cluster, size);
}

AppResult<std::uint64_t> index_orphan_batch(
    TaskStore& store, std::string_view task_id, std::span<const DeletedEntry> entries, bool virtual_root_layout)
{
    return write_in_slices(
        store, task_id, entries, [virtual_root_layout](TreeWriter& writer, const DeletedEntry& entry) {
            const std::string tree_path = lost_path_root(entry.path, virtual_root_layout, lost_folder_name);
            const std::string inode = std::to_string(entry.frn);
            if (entry.is_folder)
                return writer.add_deleted_folder(tree_path, entry.size, inode);
            return writer.add_deleted_file(tree_path, std::nullopt, std::nullopt, entry.size, inode, std::nullopt);
        });
}

AppResult<std::uint64_t> index_fat32_batch(
    TaskStore& store, std::string_view task_id, std::span<const FatDeletedEntry> entries, bool lost_files_layout)
{
    return write_in_slices(
        store, task_id, entries, [lost_files_layout](TreeWriter& writer, const FatDeletedEntry& entry) {
            // The orphan flag matters only in the lost-files layout; the other branch ignores it.
            // Any value but 0 counts as set, as with folder below.
            const std::string tree_path = lost_files_layout ? nameless_files_path(entry.path, entry.orphan != 0)
                                                            : tree_path_from_windows(entry.path);
            // The path plays no part in the key, so two entries with equal cluster and size share
            // one, whatever their names.
            const std::string key = fat32_source_key(entry.first_cluster, entry.size);
            if (entry.folder != 0)
                return writer.add_deleted_folder(tree_path, entry.size, key);
            return writer.add_deleted_file(tree_path, std::nullopt, std::nullopt, entry.size, key, std::nullopt);
        });
}

AppResult<void> import_scan_tasks(TaskStore& store, const core::TaskId& task_id, const foundation::ScanTask& task,
    std::span<const foundation::RecoveredFile> files)
{
    // The task must be in the store before the writer below works on its id. The store gets a
    // clone, so the caller's task stays as it is.
    store.insert_task(task_id, foundation::clone_scan_task(task));
    TreeWriter writer(store, task_id.text());
    // Asked for even when there are no files, unlike in the batch writers above.
    TRY(writer.tree_root_node(scan_results_root_name));
    for (const foundation::RecoveredFile& file : files)
        TRY(writer.add_saved_file(file));
    // Reached only after every record went in, so a task marked completed holds the whole import,
    // and files.size() in the message is the number of records really added.
    foundation::ScanTask* stored = TRY(store.find_task_mut(task_id.text()));
    stored->status = std::string(task_status_text(TaskStatus::Completed));
    stored->progress = 1.0;
    stored->message = fmt::format("Imported: {} files", files.size());
    return {};
}

} // namespace quillmar::index
