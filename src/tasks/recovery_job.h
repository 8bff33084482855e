// The recovery job: the chosen files of one scan task written below a destination folder, one after the other,
// with progress events, pause and cancel between files, and a summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/recover_records.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_requests.h"
#include "tasks/task_manager.h"

namespace quillmar::tasks {

/// Pause polls of a paused job.
inline constexpr std::chrono::milliseconds recover_pause_poll { 200 };

/// Registers a new job id (a random version 4 UUID), starts the job on a thread of its own and returns the id.
/// The thread runs run_recovery with the job's control, unregisters the id and sends "recover-finished". A thread
/// that cannot be started ends the job at once the same way, refused: every file failed under one error line.
[[nodiscard]] std::string start_recover_files_body(const TaskManager& manager, foundation::RecoverRequest request);

/// Runs a whole job on the calling thread and returns its summary; it never fails, every failure is in the
/// summary. Without control (job id "" for the synchronous command) it neither pauses nor stops early. Events go
/// out as "recover-progress" with job_id; the texts are in the calling thread's language. A job that cannot begin
/// (its task or destination) is refused as a whole, with no event: the summary is marked refused and counts every
/// file failed under its one line. The destination is opened by open_recovery_destination, so one that is no full
/// path, lies on what the task scanned or in a folder the program empties is refused before anything is made there.
/// A fault that one file meets (an exception other than running out of memory) fails that file alone, its text as
/// the reason, and the job goes on.
[[nodiscard]] foundation::RecoverSummary run_recovery(const TaskManager& manager, std::string_view job_id,
    const foundation::RecoverRequest& request, const RecoverControl* control);

/// The found file of one id, read under its own read lock: none when the lock is poisoned, the task has no
/// index, the id lies outside 1..2^32 - 1 or names no file.
[[nodiscard]] std::optional<foundation::RecoveredFile> lookup_recover_file(
    const TaskManager& manager, std::string_view task_id, std::int64_t file_id);

/// The found files of the request's ids in request order, ids not found left out.
[[nodiscard]] std::vector<foundation::RecoveredFile> collect_recover_files(
    const TaskManager& manager, const foundation::RecoverRequest& request);

} // namespace quillmar::tasks
