// The events of a recovery job: "recover-progress" with its counts and translated text, "recover-finished" with
// the job's summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "foundation/recover_records.h"
#include "scan/event_sink.h"

namespace quillmar::tasks {

/// The counters of a job at one event.
struct RecoverCounts {
    std::uint64_t done { 0 };
    std::uint64_t total { 0 };
    std::uint64_t recovered { 0 };
    std::uint64_t failed { 0 };
};

/// The payload: progress = done / total capped at 1 (0 for no files); the message "recovery-paused-progress"
/// when paused, else "recovery-running-file" with the name when there is one, else "recovery-running-progress",
/// each with done, total and the rounded percentage, translated in the calling thread's language.
[[nodiscard]] foundation::RecoverProgress recover_progress_record(
    std::string_view job_id, const RecoverCounts& counts, std::string_view current_name, bool paused);

/// The payload as the page reads it; "currentName" is left out when it is empty.
[[nodiscard]] core::Json recover_progress_value(const foundation::RecoverProgress& progress);

/// Sends one "recover-progress".
void emit_recover_progress(scan::EventSink& events, std::string_view job_id, const RecoverCounts& counts,
    std::string_view current_name, bool paused);

/// Sends "recover-finished" {jobId, result}.
void emit_recover_finished(scan::EventSink& events, std::string_view job_id, const foundation::RecoverSummary& summary);

} // namespace quillmar::tasks
