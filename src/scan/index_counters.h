// The two counters of a task's index the pipelines decide by: all files, and the deleted ones.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/app_error.h"
#include "scan/store_access.h"

namespace quillmar::scan {

struct IndexCounters {
    std::uint64_t files { 0 };
    std::uint64_t deleted { 0 };
};

/// Read under the store's waiting write lock (a poisoned lock faults the scan). TaskNotFound without an index.
[[nodiscard]] foundation::AppResult<IndexCounters> read_index_counters(TaskStoreLock& store, std::string_view task_id);

/// As read_index_counters, zeros when the index is missing.
[[nodiscard]] IndexCounters index_counters_or_zero(TaskStoreLock& store, std::string_view task_id);

} // namespace quillmar::scan
