// ScanTask: one scan task as the task store keeps it and as the page and the saved scan file see it.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace quillmar::foundation {

struct ScanTask {
    std::string id;
    std::string name;
    std::string mode; ///< a ScanMode text, not checked here
    std::string source_type; ///< a SourceKind text, not checked here
    std::string source;
    std::string status; ///< a TaskStatus text, not checked here
    double progress { 0.0 };
    std::optional<std::string> message;
    std::string created_at; ///< RFC 3339 UTC
    std::string updated_at; ///< RFC 3339 UTC
};

/// Appends the compact object: keys in field order, "message" null when absent, a non-finite progress as null.
void serialize_scan_task(core::JsonWriter& out, const ScanTask& task);

/// The same members as an object value (keys in ascending byte order when written).
[[nodiscard]] core::Json scan_task_to_value(const ScanTask& task);

/// Reads the object or the array form (exactly 10 elements); all keys but "message" are required.
[[nodiscard]] core::Result<ScanTask> deserialize_scan_task(const core::Json& value);

/// Reads the array form only.
[[nodiscard]] core::Result<ScanTask> visit_scan_task_seq(const core::Json& array);

/// An independent deep copy.
[[nodiscard]] ScanTask clone_scan_task(const ScanTask& task);

} // namespace quillmar::foundation
