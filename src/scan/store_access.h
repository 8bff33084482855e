// How scan steps reach the task store: the store's lock, the waiting write that faults the scan on a poisoned
// lock, and the progress record that leaves a paused or cancelled task alone.
#pragma once

#include <string>
#include <string_view>

#include "core/poisonable_rw_lock.h"
#include "index/task_store.h"

namespace quillmar::scan {

using index::TaskStoreLock;

/// The store's write lock, waiting for it. A poisoned lock throws ScanFault ("task store lock poisoned").
[[nodiscard]] TaskStoreLock::WriteGuard lock_store_for_scan(TaskStoreLock& store);

/// Records progress and message in the task as "running", only while its stored status is "running": a pause or
/// cancel that landed just before stays. The stored progress never goes down. A missing task is ignored.
void record_running_progress(index::TaskStore& store, std::string_view task_id, double fraction, std::string message);

} // namespace quillmar::scan
