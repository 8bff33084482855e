// A task's status and progress as the page sees them: the four scan events, and the records in the task store
// that list_tasks shows, kept in step with what was sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/app_error.h"
#include "index/task_store.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Whether a progress report is also recorded in the task.
enum class Persist { No, Yes };

/// How a status change waits for the task store's lock.
enum class StatusWrite {
    /// At most 100 tries 5 ms apart (about half a second), then only the event: commands on the main thread
    /// never wait long behind a scan that holds the lock.
    Try,
    /// Until the lock is free: the scan thread's final status, which must never be lost.
    Wait,
};

/// Records the status, the progress (clamped to [0, 1]) and the reworded message in the task, and sends
/// "task-status" {taskId, status, progress, message}, also when the record could not be written (lock busy for
/// all tries, or poisoned). A missing task is ignored. Never fails.
void set_task_status(ScanContext& context, std::string_view task_id, index::TaskStatus status, double progress,
    std::string_view message, StatusWrite write = StatusWrite::Try);

/// Sends "scan-progress" {taskId, progress, message}: nothing while the task is paused or cancelled; the fraction
/// is the larger of the clamped progress and the last one sent, so the bar never goes back; the message is
/// reworded. With Persist::Yes one try of the store's lock records it while the task is "running" (skipped when
/// the lock is held by anyone or poisoned).
void emit_scan_progress(ScanContext& context, std::string_view task_id, double progress, std::string_view message,
    Persist persist = Persist::No);

/// A new text at the task's last-sent fraction, not recorded; nothing while paused or cancelled.
void emit_scan_message(ScanContext& context, std::string_view task_id, std::string_view message);

/// "PHASE|scanPhaseMft|{target}|{detail}" at 0.82, recorded.
void emit_mft_phase(
    ScanContext& context, std::string_view task_id, std::string_view target, std::optional<std::string_view> detail);

/// "scan-tree-updated" {taskId, indexed, priority: true}.
void emit_tree_updated(ScanContext& context, std::string_view task_id, std::uint64_t count);

/// "scan-tree-layer-updated" {taskId, parentRel, parentNodeId (null when none), indexed}.
void emit_tree_layer_updated(ScanContext& context, std::string_view task_id, std::string_view parent_path,
    std::uint64_t count, std::optional<std::int64_t> parent_node_id);

/// Other "Database lock unavailable": how the scan reports a poisoned task store where its Part gives a text.
[[nodiscard]] foundation::AppError db_lock_unavailable();

} // namespace quillmar::scan
