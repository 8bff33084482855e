// Carved files enter the index through the tree writer, like every other result.
#include "tools/carved_import.h"

#include "index/tree_writer.h"

namespace quillmar::tools {

// Writes carved-file records into a task's index through one tree writer and notes their disk
// paths in seen. try_add_carved_files takes the write lock without waiting, then runs
// add_carved_files under it.
std::size_t add_carved_files(
    index::TaskStore& store, std::string_view task_id, std::span<const CarvedFile> records, SeenPathSet& seen)
{
    index::TreeWriter writer(store, std::string(task_id));
    (void)writer.tree_root_node(index::scan_results_root_name);
    std::size_t added = 0;
    for (const CarvedFile& record : records) {
        if (writer.add_disk_file(record.tree_path, record.disk_path, true, std::nullopt, false))
            ++added;
        seen.insert(record.disk_path);
    }
    return added;
}

bool try_add_carved_files(
    index::TaskStoreLock& store, std::string_view task_id, std::span<const CarvedFile> records, SeenPathSet& seen)
{
    auto guard = store.try_write();
    if (!guard)
        return false;
    // The count is dropped: true says the lock was had, not that records were added.
    add_carved_files(**guard, task_id, records, seen);
    return true;
}

} // namespace quillmar::tools
