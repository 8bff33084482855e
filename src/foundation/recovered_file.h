// RecoveredFile: one found file as the page sees it in folder pages, search results and file lists, and as the
// saved scan file holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace quillmar::foundation {

struct RecoveredFile {
    std::int64_t id { 0 }; ///< node id in the task index
    std::string task_id;
    std::string path; ///< path in the result tree, as shown to the user
    std::string name;
    std::int64_t size { 0 }; ///< bytes
    std::optional<std::string> mime_type;
    std::string category;
    bool deleted { false };
    std::optional<std::string> recoverable_path;
    std::optional<std::string> inode;
    std::optional<std::string> modified_at;
};

/// Appends the compact object; absent optional fields are written as null, no key is ever left out.
void serialize_recovered_file(core::JsonWriter& out, const RecoveredFile& file);

/// The same members as an object value.
[[nodiscard]] core::Json recovered_file_to_value(const RecoveredFile& file);

/// Reads the object form ("id", "taskId", "path", "name", "size", "category", "deleted" required) or the array
/// form (exactly 11 elements).
[[nodiscard]] core::Result<RecoveredFile> deserialize_recovered_file(const core::Json& value);

/// Reads the array form only.
[[nodiscard]] core::Result<RecoveredFile> visit_recovered_file_seq(const core::Json& array);

} // namespace quillmar::foundation
