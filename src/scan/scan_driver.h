// The scan driver: one scan task from start to end on the task's own thread, handed to the pipeline that fits its
// mode and source kind, and ended with a stored final status.
#pragma once

#include <string>
#include <string_view>

#include "foundation/app_error.h"
#include "scan/scan_context.h"
#include "scan/scan_mode.h"

namespace quillmar::scan {

/// Runs the task: a finished task (completed, failed, cancelled) is left alone and succeeds; a source that fails
/// validation ends "failed"; otherwise the task runs "running" from the prepare text and ends "completed" at 1.0
/// with the summary, "cancelled" (a cancel request wins over whatever the pipeline returned) or "failed" with the
/// error's display text, each at the stored progress and each written waiting for the store's lock. Errors: Other
/// "Database lock unavailable" (poisoned lock at the start, nothing touched), TaskNotFound, the pipeline's error,
/// Cancelled. A poisoned lock met by a waiting step throws ScanFault for the thread's guard.
[[nodiscard]] foundation::AppResult<void> run_scan(ScanContext& context, const std::string& task_id);

/// Quick roads: a volume under the quick volume plan, the others by their routes.
[[nodiscard]] foundation::AppResult<void> run_quick_scan(
    ScanContext& context, const std::string& task_id, SourceKind kind, const std::string& source);

/// Deep and carve roads, after making the task's working folder (Io when it cannot be made).
[[nodiscard]] foundation::AppResult<void> run_deep_scan(
    ScanContext& context, const std::string& task_id, SourceKind kind, const std::string& source);

/// The task's stored progress: Other "Database lock unavailable" for a poisoned lock, TaskNotFound.
[[nodiscard]] foundation::AppResult<double> read_task_progress(TaskStoreLock& store, std::string_view task_id);

} // namespace quillmar::scan
