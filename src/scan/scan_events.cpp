// Status and progress events and their records in the task store.
#include "scan/scan_events.h"

#include <chrono>

#include "scan/friendly_text.h"
#include "scan/phase_plan.h"

namespace quillmar::scan {

namespace {

// Reports a scan's state outward as events, with a copy in the task store for status changes and
// for progress marked to persist. A status change rewords and clamps its input, writes the record
// and then sends the event. Progress goes the other way: the control picks the fraction and sends
// it through a callback, and the fraction it returns is what gets recorded. Message and MFT
// reports both pass through emit_scan_progress, so they share its pause and cancel gate.
constexpr int status_write_tries = 100;
constexpr auto status_write_pause = std::chrono::milliseconds(5);
constexpr double mft_phase_fraction = 0.82;

void record_status(ScanContext& context, std::string_view task_id, index::TaskStatus status, double progress,
    const std::string& message, StatusWrite write)
{
    auto record
        = [&](index::TaskStore& store) { (void)store.update_task_in_store(task_id, status, progress, message); };
    if (write == StatusWrite::Wait) {
        // A poisoned store cannot be trusted with a record; the event below still tells the page.
        if (auto guard = context.store.write())
            record(**guard);
        return;
    }
    // A poisoned lock looks like a busy one here, so it also uses up all tries before the record
    // is given up.
    for (int attempt = 1; attempt <= status_write_tries; ++attempt) {
        if (auto guard = context.store.try_write()) {
            record(**guard);
            return;
        }
        // The last try has no pause after it: 100 tries make 99 pauses of 5 ms, about 495 ms.
        if (attempt < status_write_tries)
            context.clock.sleep_for(status_write_pause);
    }
}

} // namespace

void set_task_status(ScanContext& context, std::string_view task_id, index::TaskStatus status, double progress,
    std::string_view message, StatusWrite write)
{
    const std::string text = friendly_progress_text(message);
    const double clamped = clamp_progress(progress);
    // The record comes first and its lock is released on return, so a page that reads the task on
    // receiving the event can find the new status.
    record_status(context, task_id, status, clamped, text, write);
    context.events.emit_event("task-status",
        core::Json { { "taskId", task_id }, { "status", index::task_status_text(status) }, { "progress", clamped },
            { "message", text } });
}

void emit_scan_progress(
    ScanContext& context, std::string_view task_id, double progress, std::string_view message, Persist persist)
{
    // Checked before advance_progress, so a report refused here leaves the last-sent fraction as
    // it was.
    if (context.control.is_cancelled(task_id) || context.control.is_paused(task_id))
        return;
    const std::string text = friendly_progress_text(message);
    // With 0.82 already sent, a report of 0.5 sends 0.82 again and records 0.82.
    const double sent = context.control.advance_progress(task_id, progress, [&](double fraction) {
        context.events.emit_event(
            "scan-progress", core::Json { { "taskId", task_id }, { "progress", fraction }, { "message", text } });
    });
    if (persist == Persist::No)
        return;
    if (auto guard = context.store.try_write())
        record_running_progress(**guard, task_id, sent, text);
}

void emit_scan_message(ScanContext& context, std::string_view task_id, std::string_view message)
{
    if (context.control.is_cancelled(task_id) || context.control.is_paused(task_id))
        return;
    // Passing the last fraction back in leaves the bar where it is while the text changes.
    emit_scan_progress(context, task_id, context.control.last_sent_progress(task_id), message, Persist::No);
}

void emit_mft_phase(
    ScanContext& context, std::string_view task_id, std::string_view target, std::optional<std::string_view> detail)
{
    emit_scan_progress(
        context, task_id, mft_phase_fraction, format_phase_message(ScanPhase::Mft, target, detail), Persist::Yes);
}

void emit_tree_updated(ScanContext& context, std::string_view task_id, std::uint64_t count)
{
    context.events.emit_event(
        "scan-tree-updated", core::Json { { "taskId", task_id }, { "indexed", count }, { "priority", true } });
}

void emit_tree_layer_updated(ScanContext& context, std::string_view task_id, std::string_view parent_path,
    std::uint64_t count, std::optional<std::int64_t> parent_node_id)
{
    context.events.emit_event("scan-tree-layer-updated",
        core::Json { { "taskId", task_id }, { "parentRel", parent_path },
            { "parentNodeId", core::json_or_null(parent_node_id) }, { "indexed", count } });
}

foundation::AppError db_lock_unavailable()
{
    return foundation::AppError::other("Database lock unavailable");
}

} // namespace quillmar::scan
