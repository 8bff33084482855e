/*
 * Fills in a scan task record with fixed mode, source type, status and timestamps, so that calls
 * with equal arguments give equal values in these fields.
 */
#include "support/completed_task.h"

namespace quillmar::testing {

foundation::ScanTask completed_task(const std::string& id, const std::string& name, const std::string& source)
{
    foundation::ScanTask task;
    task.id = id;
    task.name = name;
    task.mode = "quick";
    task.source_type = "volume";
    task.source = source;
    task.status = "completed";
    task.created_at = "2024-01-01T00:00:00Z";
    task.updated_at = task.created_at;
    return task;
}

} // namespace quillmar::testing
