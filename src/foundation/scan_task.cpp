// ScanTask and its JSON forms.
#include "foundation/scan_task.h"

#include <array>
#include <cmath>

#include "core/json_read.h"

namespace quillmar::foundation {

using core::Json;
using core::Result;

// Converts a scan task to JSON text, to a JSON value and back. The writer and the value builder
// list the same ten keys as the field table that drives both readers, so a change to the record
// has to be made in all three and in the element count. The optional message is null when absent,
// and its key stays.
void serialize_scan_task(core::JsonWriter& out, const ScanTask& task)
{
    out.begin_object();
    out.string_field("id", task.id);
    out.string_field("name", task.name);
    out.string_field("mode", task.mode);
    out.string_field("sourceType", task.source_type);
    out.string_field("source", task.source);
    out.string_field("status", task.status);
    out.float_field("progress", task.progress);
    out.optional_string_field("message", task.message, core::WhenAbsent::WriteNull);
    out.string_field("createdAt", task.created_at);
    out.string_field("updatedAt", task.updated_at);
    out.end_object();
}

Json scan_task_to_value(const ScanTask& task)
{
    Json value = Json::object();
    value["id"] = task.id;
    value["name"] = task.name;
    value["mode"] = task.mode;
    value["sourceType"] = task.source_type;
    value["source"] = task.source;
    value["status"] = task.status;
    // JSON has no form for NaN or infinity, so such a progress becomes null here; 0.5 stays the
    // number 0.5.
    value["progress"] = std::isfinite(task.progress) ? Json(task.progress) : Json(nullptr);
    value["message"] = core::json_or_null(task.message);
    value["createdAt"] = task.created_at;
    value["updatedAt"] = task.updated_at;
    return value;
}

using core::read_json_member;

// Row order is the element order of the array form: progress is element 6 and message element 7.
// Message is the one row an object may leave out, and it then stays empty.
static const std::array<core::JsonField<ScanTask>, 10> scan_task_fields { {
    { "id", true, read_json_member<&ScanTask::id> },
    { "name", true, read_json_member<&ScanTask::name> },
    { "mode", true, read_json_member<&ScanTask::mode> },
    { "sourceType", true, read_json_member<&ScanTask::source_type> },
    { "source", true, read_json_member<&ScanTask::source> },
    { "status", true, read_json_member<&ScanTask::status> },
    { "progress", true, read_json_member<&ScanTask::progress> },
    { "message", false, read_json_member<&ScanTask::message> },
    { "createdAt", true, read_json_member<&ScanTask::created_at> },
    { "updatedAt", true, read_json_member<&ScanTask::updated_at> },
} };

// All ten elements are needed in the array form. Message sits before the two times, so even when
// empty it has to hold its place as null, or the times would shift into the wrong members.
static constexpr core::JsonRecordShape scan_task_shape { "ScanTask", 10 };

// Accepts the object form by key or the array form by position, with the same table behind both.
Result<ScanTask> deserialize_scan_task(const Json& value)
{
    return core::read_json_record<ScanTask>(value, scan_task_shape, scan_task_fields);
}

Result<ScanTask> visit_scan_task_seq(const Json& array)
{
    return core::read_json_record_array<ScanTask>(array, scan_task_shape, scan_task_fields);
}

// A plain member-wise copy: the strings and the optional message own their data, so later changes
// to the copy do not reach the original.
ScanTask clone_scan_task(const ScanTask& task)
{
    return task;
}

} // namespace quillmar::foundation
