// Index counters for the pipelines' decisions.
#include "scan/index_counters.h"

namespace quillmar::scan {

// Takes both counters under one hold of the store's lock, so the pair describes the same moment.
foundation::AppResult<IndexCounters> read_index_counters(TaskStoreLock& store, std::string_view task_id)
{
    const auto guard = lock_store_for_scan(store);
    const index::TaskIndex* index = TRY((*guard).find_task_index(task_id));
    return IndexCounters { index->file_count(), index->deleted_file_count() };
}

// A failed lookup becomes zero files and zero deleted, so callers cannot tell it from an empty
// index.
IndexCounters index_counters_or_zero(TaskStoreLock& store, std::string_view task_id)
{
    return read_index_counters(store, task_id).value_or(IndexCounters {});
}

} // namespace quillmar::scan
