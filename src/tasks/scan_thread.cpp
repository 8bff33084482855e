// The scan thread's body and its guard.
#include "tasks/scan_thread.h"

#include <exception>
#include <optional>

#include "foundation/log.h"
#include "i18n/localizer.h"
#include "scan/scan_events.h"
#include "tasks/task_log.h"

namespace quillmar::tasks {

namespace {

using foundation::AppError;
using index::TaskStatus;

constexpr std::string_view prepare_text = "PHASE|scanPhasePrepare|Starting scan...";
constexpr double panic_progress = 0.95;

// The text of whatever escaped the scan; none when it carries no text.
std::optional<std::string> fault_text(const std::exception_ptr& fault)
{
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        if (*error.what() != '\0')
            return std::string(error.what());
    } catch (...) {
    }
    return std::nullopt;
}

// run_scan fails without a final status when it stops before its scan begins (the task's source fails
// validation, say): a task it left "running" would show running for ever.
void fail_if_still_running(
    const TaskManager& manager, scan::ScanContext& context, const std::string& task_id, const AppError& error)
{
    double progress = 0.0;
    {
        const auto guard = manager.store().read();
        if (!guard)
            return;
        const auto task = (*guard)->find_task(task_id);
        if (!task || index::parse_task_status(task->status) != TaskStatus::Running)
            return;
        progress = task->progress;
    }
    scan::set_task_status(
        context, task_id, TaskStatus::Failed, progress, foundation::fmt_app_error(error), scan::StatusWrite::Wait);
}

void fail_after_panic(scan::ScanContext& context, const std::string& task_id, const std::exception_ptr& fault)
{
    foundation::log_error(tasks_log_target, "run_task panicked");
    const std::string detail = fault_text(fault).value_or(i18n::translate("recovery-unknown-panic"));
    const i18n::FluentArg arguments[] = { { "detail", detail } };
    const std::string message = i18n::translate_with_args("recovery-internal-error", arguments);
    scan::set_task_status(context, task_id, TaskStatus::Failed, panic_progress, message, scan::StatusWrite::Wait);
}

void run_guarded(const TaskManager& manager, const std::string& task_id)
{
    auto context = manager.scan_context();
    scan::set_task_status(context, task_id, TaskStatus::Running, 0.0, prepare_text);

    std::exception_ptr fault;
    std::optional<foundation::AppResult<void>> outcome;
    try {
        outcome = manager.run_scan(context, task_id);
    } catch (...) {
        fault = std::current_exception();
    }
    if (fault) {
        fail_after_panic(context, task_id, fault);
        return;
    }
    if (outcome && !*outcome) {
        foundation::log_error(
            tasks_log_target, "run_task error: {}", foundation::fmt_app_error_debug(outcome->error()));
        fail_if_still_running(manager, context, task_id, outcome->error());
    }
}

} // namespace

void run_task(const TaskManager& manager, const std::string& task_id)
{
    // The status writes after a failure may fail in turn (memory, say); nothing may leave the thread.
    try {
        run_guarded(manager, task_id);
    } catch (...) {
        foundation::log_error(tasks_log_target, "run_task: the failed status of task {} could not be written", task_id);
    }
}

} // namespace quillmar::tasks
