// Readers of the start_scan and recovery command arguments.
#include "foundation/scan_requests.h"

#include <array>

#include "core/json_read.h"

namespace quillmar::foundation {

using core::Json;
using core::read_json_member;
using core::Result;

// Reads the arguments of two commands from parsed JSON through one table per request. A row pairs
// a key with its required flag and the member it fills, and row order doubles as element order in
// the array form. The object and array readers of a request share table and shape, so they cannot
// drift apart. The texts are taken as they come: nothing here tests whether a mode, source or
// destination makes sense.
static const std::array<core::JsonField<StartScanRequest>, 5> start_scan_request_fields { {
    { "name", true, read_json_member<&StartScanRequest::name> },
    { "mode", true, read_json_member<&StartScanRequest::mode> },
    { "sourceType", true, read_json_member<&StartScanRequest::source_type> },
    { "source", true, read_json_member<&StartScanRequest::source> },
    { "allowSystem", false, read_json_member<&StartScanRequest::allow_system> },
} };

// A missing "fileIds" is an error, but an empty array is not, so the code that runs the recovery
// has to cope with no ids.
static const std::array<core::JsonField<RecoverRequest>, 3> recover_request_fields { {
    { "taskId", true, read_json_member<&RecoverRequest::task_id> },
    { "fileIds", true, read_json_member<&RecoverRequest::file_ids> },
    { "destination", true, read_json_member<&RecoverRequest::destination> },
} };

// The array form of a start request may stop before "allowSystem", which then stays false.
static constexpr core::JsonRecordShape start_scan_request_shape { "StartScanRequest", 4 };
// With no optional row at the end, the count equals the number of rows; the start request has five
// rows but needs four elements.
static constexpr core::JsonRecordShape recover_request_shape { "RecoverRequest", 3 };

// In array form, ["n","m","t","s"] fills name, mode, sourceType and source in that order and
// leaves allow_system false; a fifth element sets it.
Result<StartScanRequest> deserialize_start_scan_request(const Json& value)
{
    return core::read_json_record<StartScanRequest>(value, start_scan_request_shape, start_scan_request_fields);
}

Result<StartScanRequest> visit_start_scan_request_seq(const Json& array)
{
    return core::read_json_record_array<StartScanRequest>(array, start_scan_request_shape, start_scan_request_fields);
}

Result<RecoverRequest> deserialize_recover_request(const Json& value)
{
    return core::read_json_record<RecoverRequest>(value, recover_request_shape, recover_request_fields);
}

// For an argument already known to be an array; an object belongs to deserialize_recover_request.
Result<RecoverRequest> visit_recover_request_seq(const Json& array)
{
    return core::read_json_record_array<RecoverRequest>(array, recover_request_shape, recover_request_fields);
}

} // namespace quillmar::foundation
