// Writers of the recovery job's summary and event payloads.
#include "foundation/recover_records.h"

namespace quillmar::foundation {

// Turns the reports of a recovery job into JSON. The summary writer serves twice: the command
// result wraps it in a text of its own, and the finished event nests it under "result", so a
// change to the summary shows in both. Progress events have their own counters and are written
// separately.
void serialize_recover_summary(core::JsonWriter& out, const RecoverSummary& summary)
{
    out.begin_object();
    out.unsigned_field("recovered", summary.recovered);
    out.unsigned_field("failed", summary.failed);
    out.string_array_field("errors", summary.errors);
    out.bool_field("needsElevation", summary.needs_elevation);
    out.bool_field("cancelled", summary.cancelled);
    out.unsigned_field("skipped", summary.skipped);
    // Unlike needsElevation and cancelled, which are written when false too, this key is missing
    // unless true; a reader has to take its absence as false.
    if (summary.refused)
        out.bool_field("refused", true);
    out.end_object();
}

std::string serialize_recover_summary_text(const RecoverSummary& summary)
{
    std::string text;
    core::JsonWriter out(text);
    serialize_recover_summary(out, summary);
    return text;
}

void serialize_recover_progress(core::JsonWriter& out, const RecoverProgress& progress)
{
    out.begin_object();
    out.string_field("jobId", progress.job_id);
    // Written as stored and not worked out from done and total, so whoever fills the record has to
    // keep the three in step.
    out.float_field("progress", progress.progress);
    out.unsigned_field("done", progress.done);
    out.unsigned_field("total", progress.total);
    out.unsigned_field("recovered", progress.recovered);
    out.unsigned_field("failed", progress.failed);
    out.bool_field("paused", progress.paused);
    out.string_field("currentName", progress.current_name);
    out.string_field("message", progress.message);
    out.end_object();
}

void serialize_recover_finished(core::JsonWriter& out, const RecoverFinished& finished)
{
    out.begin_object();
    out.string_field("jobId", finished.job_id);
    // The key goes first and the summary writer then supplies the value with its own braces,
    // giving {"jobId":"..","result":{..}}.
    out.key("result");
    serialize_recover_summary(out, finished.result);
    out.end_object();
}

} // namespace quillmar::foundation
