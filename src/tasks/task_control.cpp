// Bodies of the task commands.
#include "tasks/task_control.h"

#include <algorithm>

#include "scan/scan_events.h"
#include "tasks/scan_thread.h"

namespace quillmar::tasks {

namespace {

using foundation::AppResult;
using foundation::ScanTask;
using index::TaskStatus;

// A copy of the task, read under the read lock and released before anything else happens.
AppResult<ScanTask> copy_task(const TaskManager& manager, std::string_view task_id)
{
    const auto guard = read_lock_tasks(manager);
    if (!guard)
        return core::failure(guard.error());
    return (*guard)->find_task(task_id);
}

// Paused does not count as finished, so a paused task can still be cancelled.
bool is_finished(TaskStatus status)
{
    return status == TaskStatus::Completed || status == TaskStatus::Failed || status == TaskStatus::Cancelled;
}

// Pause and cancel: flag the scan, then show the new status at the progress the task had.
AppResult<void> stop_task(const TaskManager& manager, std::string_view task_id, TaskStatus status,
    std::string_view message, void (*raise_flag)(scan::ScanControl&, std::string_view))
{
    const auto task = copy_task(manager, task_id);
    if (!task)
        return core::failure(task.error());
    // A finished task answers success with no flag raised and no status written, so a late pause
    // does not turn "completed" into "paused".
    if (is_finished(index::parse_task_status(task->status)))
        return {};
    // The flag goes up before the status is written, so the scan can already see the request when
    // the new status appears.
    raise_flag(manager.scan_control(), task_id);
    auto context = manager.scan_context();
    scan::set_task_status(context, task_id, status, task->progress, message);
    return {};
}

} // namespace

AppResult<std::vector<ScanTask>> list_tasks_body(const TaskManager& manager)
{
    std::vector<ScanTask> tasks;
    {
        // The lock covers only the copying; the sort below works on the copies after it is
        // released.
        const auto guard = read_lock_tasks(manager);
        if (!guard)
            return core::failure(guard.error());
        for (const auto& [id, task] : (*guard)->tasks())
            tasks.push_back(task);
    }
    std::stable_sort(
        tasks.begin(), tasks.end(), [](const ScanTask& a, const ScanTask& b) { return a.created_at > b.created_at; });
    return tasks;
}

AppResult<std::string> start_scan_body(const TaskManager& manager, foundation::StartScanRequest request)
{
    std::string task_id;
    {
        // The write lock ends with this block, because the new thread and the status write below
        // work on the same store.
        auto guard = write_lock_tasks(manager);
        if (!guard)
            return core::failure(guard.error());
        // The texts are moved out of the request here, so only allow_system may still be read from
        // it afterwards.
        const auto task = (*guard)->create_task(std::move(request.name), std::move(request.mode),
            std::move(request.source_type), std::move(request.source));
        if (!task)
            return core::failure(task.error());
        task_id = task->id;
    }
    // The store makes only ids that are core::TaskIds.
    if (const auto checked = core::TaskId::parse(task_id))
        manager.hold_task_folder(*checked);
    // The control entries and the allow_system choice are set before the thread starts, so the
    // scan finds them in place from its first step.
    manager.scan_control().register_scan_control(task_id);
    if (request.allow_system)
        manager.scan_control().set_allow_system(task_id, true);

    // Manager and id are captured by value: the thread is detached and can outlive this call, and
    // the copied manager keeps the shared state alive for it.
    auto started = manager.start_thread([manager, task_id] { run_task(manager, task_id); });
    if (!started) {
        // The task would stay "pending" for ever: nothing else will ever run it.
        auto context = manager.scan_context();
        // The id is still returned as a success after this, so the caller learns of the failed
        // start from the task's status and not from the result.
        scan::set_task_status(
            context, task_id, TaskStatus::Failed, 0.0, started.error().message, scan::StatusWrite::Wait);
    }
    return task_id;
}

AppResult<void> pause_task_body(const TaskManager& manager, std::string_view task_id)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // stop_task takes.
    return stop_task(manager, task_id, TaskStatus::Paused, "paused",
        [](scan::ScanControl& control, std::string_view id) { control.set_paused(id, true); });
}

AppResult<void> cancel_task_body(const TaskManager& manager, std::string_view task_id)
{
    return stop_task(manager, task_id, TaskStatus::Cancelled, "cancelled",
        [](scan::ScanControl& control, std::string_view id) { control.request_cancel(id); });
}

AppResult<void> resume_task_body(const TaskManager& manager, std::string_view task_id)
{
    const auto task = copy_task(manager, task_id);
    if (!task)
        return core::failure(task.error());
    // Only the exact text "paused" goes on; a running or finished task gets a success with nothing
    // changed, so a cancelled scan is not shown as running again.
    if (task->status != "paused")
        return {};
    manager.scan_control().set_paused(task_id, false);
    // The seed and the status below use the same stored progress: a task paused at 0.4 is seeded
    // with 0.4 and shown running at 0.4.
    manager.scan_control().seed_scan_progress(task_id, task->progress);
    auto context = manager.scan_context();
    scan::set_task_status(context, task_id, TaskStatus::Running, task->progress, "resumed");
    return {};
}

} // namespace quillmar::tasks
