// The task commands: list, start, pause, cancel and resume scan tasks. Each answers at once; a scan notices its
// pause and cancel flags by itself, and every status change the commands make goes out as "task-status".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "foundation/scan_requests.h"
#include "foundation/scan_task.h"
#include "tasks/task_manager.h"

namespace quillmar::tasks {

/// Every task, newest createdAt first (texts compared byte by byte; ties in the store's order).
[[nodiscard]] foundation::AppResult<std::vector<foundation::ScanTask>> list_tasks_body(const TaskManager& manager);

/// Creates the task ("pending", texts stored as given), holds its working folder, registers its control entries
/// (allowSystem as asked) and starts its scan thread; returns the task id. A thread that cannot start leaves the
/// task "failed" with the reason. Errors: index busy, or create_task's.
[[nodiscard]] foundation::AppResult<std::string> start_scan_body(
    const TaskManager& manager, foundation::StartScanRequest request);

/// A task not yet completed, failed or cancelled gets its pause flag set and shows "paused" at its progress.
/// Errors: index busy, TaskNotFound.
[[nodiscard]] foundation::AppResult<void> pause_task_body(const TaskManager& manager, std::string_view task_id);

/// As pause_task_body with the cancel flag and "cancelled"; the pause flag is left as it is.
[[nodiscard]] foundation::AppResult<void> cancel_task_body(const TaskManager& manager, std::string_view task_id);

/// A "paused" task gets its pause flag cleared, its last-sent progress reset to the stored one and shows
/// "running" ("resumed"); any other status is left alone. Errors as pause_task_body.
[[nodiscard]] foundation::AppResult<void> resume_task_body(const TaskManager& manager, std::string_view task_id);

} // namespace quillmar::tasks
