// The arguments of the start_scan and recovery commands. They are only ever read, never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::foundation {

/// The `request` argument of start_scan.
struct StartScanRequest {
    std::string name;
    std::string mode;
    std::string source_type;
    std::string source;
    bool allow_system { false }; ///< false when absent
};

/// The `request` argument of start_recover_files and recover_files.
struct RecoverRequest {
    std::string task_id;
    std::vector<std::int64_t> file_ids; ///< in the caller's order; may be empty
    std::string destination;
};

/// Object form ("allowSystem" may be absent, never null) or array form of 4 or 5 elements.
[[nodiscard]] core::Result<StartScanRequest> deserialize_start_scan_request(const core::Json& value);
[[nodiscard]] core::Result<StartScanRequest> visit_start_scan_request_seq(const core::Json& array);

/// Object form (all three keys required) or array form of exactly 3 elements.
[[nodiscard]] core::Result<RecoverRequest> deserialize_recover_request(const core::Json& value);
[[nodiscard]] core::Result<RecoverRequest> visit_recover_request_seq(const core::Json& array);

} // namespace quillmar::foundation
