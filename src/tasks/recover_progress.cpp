// Recovery job events.
#include "tasks/recover_progress.h"

#include <algorithm>
#include <cmath>

#include "i18n/localizer.h"

namespace quillmar::tasks {

// The numeric fields and the message come from the same counts, so they agree within one event.
// The percentage is taken from the capped fraction and stays within 0 to 100: 3 of 8 is 37.5 and
// reads 38, while 399 of 400 is 99.75 and reads 100 with one file still to go.
foundation::RecoverProgress recover_progress_record(
    std::string_view job_id, const RecoverCounts& counts, std::string_view current_name, bool paused)
{
    foundation::RecoverProgress progress;
    progress.job_id = std::string(job_id);
    // The zero test comes first because 0.0 / 0.0 is NaN, which could not be rounded to a
    // percentage. The casts keep the fraction that integer division would drop: 3 of 8 gives
    // 0.375, not 0.
    progress.progress
        = counts.total == 0 ? 0.0 : std::min(1.0, static_cast<double>(counts.done) / static_cast<double>(counts.total));
    progress.done = counts.done;
    progress.total = counts.total;
    progress.recovered = counts.recovered;
    progress.failed = counts.failed;
    progress.paused = paused;
    progress.current_name = std::string(current_name);

    // std::lround rounds halves away from zero.
    const std::string pct = std::to_string(std::lround(progress.progress * 100.0));
    const std::string done = std::to_string(counts.done);
    const std::string total = std::to_string(counts.total);
    // Paused is tested before the name, so a paused message is never given a file name, even if
    // the caller passed one; the record's current_name still carries it.
    if (paused) {
        const i18n::FluentArg arguments[] = { { "done", done }, { "total", total }, { "pct", pct } };
        progress.message = i18n::translate_with_args("recovery-paused-progress", arguments);
    } else if (!current_name.empty()) {
        const i18n::FluentArg arguments[]
            = { { "done", done }, { "total", total }, { "pct", pct }, { "name", std::string(current_name) } };
        progress.message = i18n::translate_with_args("recovery-running-file", arguments);
    } else {
        const i18n::FluentArg arguments[] = { { "done", done }, { "total", total }, { "pct", pct } };
        progress.message = i18n::translate_with_args("recovery-running-progress", arguments);
    }
    return progress;
}

// The message is copied as already translated, so this step does not depend on the thread's
// language.
core::Json recover_progress_value(const foundation::RecoverProgress& progress)
{
    core::Json value { { "jobId", progress.job_id }, { "progress", progress.progress }, { "done", progress.done },
        { "total", progress.total }, { "recovered", progress.recovered }, { "failed", progress.failed },
        { "paused", progress.paused }, { "message", progress.message } };
    if (!progress.current_name.empty())
        value["currentName"] = progress.current_name;
    return value;
}

void emit_recover_progress(scan::EventSink& events, std::string_view job_id, const RecoverCounts& counts,
    std::string_view current_name, bool paused)
{
    events.emit_event(
        "recover-progress", recover_progress_value(recover_progress_record(job_id, counts, current_name, paused)));
}

// Counts and error lines go out as the caller left them. start_recover_files_body unregisters the
// job before calling this, so a pause or cancel request sent in answer to the event changes
// nothing.
void emit_recover_finished(scan::EventSink& events, std::string_view job_id, const foundation::RecoverSummary& summary)
{
    core::Json result { { "recovered", summary.recovered }, { "failed", summary.failed }, { "errors", summary.errors },
        { "needsElevation", summary.needs_elevation }, { "cancelled", summary.cancelled },
        { "skipped", summary.skipped } };
    // As the summary's writer does: only a refused job carries the key.
    if (summary.refused)
        result["refused"] = true;
    events.emit_event("recover-finished", core::Json { { "jobId", job_id }, { "result", result } });
}

} // namespace quillmar::tasks
