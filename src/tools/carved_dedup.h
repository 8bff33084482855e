// Keeping carved files out of a task's index when they are there already: the same file collected twice while and
// after the carving tool runs, or content the index holds from another source.
#pragma once

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/fingerprint.h"
#include "tools/carved_files.h"

namespace quillmar::tools {

/// Disk paths of carved files one carving call has imported already.
using SeenPathSet = std::unordered_set<std::string>;

/// The content key of a carved file: the fingerprint of its first 8192 bytes, or when it cannot be read the FNV-1a
/// 64 hash of its lower-cased extension (the offset basis for none); with its recorded size.
[[nodiscard]] index::ContentKey file_dedup_key(const CarvedFile& file);

/// The records, in their order, whose disk path is not in seen and (when fingerprints is given) whose content key
/// is not in fingerprints. Neither set is changed.
[[nodiscard]] std::vector<CarvedFile> extend_deduplicated(
    std::vector<CarvedFile> records, const SeenPathSet& seen, const index::FingerprintSet* fingerprints);

} // namespace quillmar::tools
