// The live directories a blank root no longer names, found by their first clusters and walked by the directory
// rebuild as it walks the root's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exfat/deep_scan_state.h"

namespace quillmar::exfat {

/// The folder node of a lost directory: lost_folder joined with its first cluster in 8 digits
/// ("X:\Lost Files\00001234").
[[nodiscard]] std::string lost_directory_path(const ExfatDeepScanState& state, std::uint32_t first_cluster);

/// The allocated clusters (every cluster without a bitmap), ascending, that begin with an entry set (a File entry
/// with secondaries, then a stream extension) and lie in no known directory, live file or structure
/// (dir_cluster_set). Stops at the deadline with what it has.
[[nodiscard]] std::vector<std::uint32_t> find_unknown_directory_clusters(
    const ExfatDeepScanState& state, ExfatTimePoint deadline);

/// Walks the unknown directories with the directory rebuild. The clusters that continue another one's FAT chain are
/// read with it; of the others, those that no other one names as a live subfolder are queued, each under its
/// lost_directory_path, and the walk from them reaches the rest below them with their own names. Directories the
/// walk still missed (folders naming each other in a loop) are queued from the lowest cluster on. Ends at the
/// rebuild deadline.
void walk_lost_directories(ExfatDeepScanState& state);

} // namespace quillmar::exfat
