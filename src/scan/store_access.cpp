// The scan's waiting write lock and its progress record.
#include "scan/store_access.h"

#include <algorithm>

#include "scan/scan_fault.h"

namespace quillmar::scan {

// Waits for the store's write lock on behalf of a scan, and records a running task's progress in a
// store already in hand. A poisoned lock leaves as an exception, so callers get a guard that holds
// the lock until it is destroyed. The progress record takes the store itself and locks nothing.
TaskStoreLock::WriteGuard lock_store_for_scan(TaskStoreLock& store)
{
    auto guard = store.write();
    if (!guard)
        throw ScanFault("task store lock poisoned");
    return std::move(*guard);
}

void record_running_progress(index::TaskStore& store, std::string_view task_id, double fraction, std::string message)
{
    const auto task = store.find_task_mut(task_id);
    if (!task || index::parse_task_status((*task)->status) != index::TaskStatus::Running)
        return;
    // With 0.60 stored, a report of 0.55 keeps 0.60, yet its message still replaces the old one.
    const double progress = std::max(fraction, (*task)->progress);
    (void)store.update_task_in_store(task_id, index::TaskStatus::Running, progress, std::move(message));
}

} // namespace quillmar::scan
