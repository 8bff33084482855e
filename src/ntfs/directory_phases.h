// The phases that take their candidates from the directory scope: the directory index (with its optional
// expansion), phase 1a (vicinity of the folder), phase 1b (local band), the change-journal hint phase and phase 3
// (vicinity of every scope directory). Each adds what it accepts to the context and to its own counter.
#pragma once

#include <vector>

#include "ntfs/phase_context.h"

namespace quillmar::ntfs {

void phase_directory_index(PhaseContext& context);

void phase_vicinity(PhaseContext& context);

void phase_local_band(PhaseContext& context);

void phase_usn_hints(PhaseContext& context);

void phase_dir_vicinity_confirmed(PhaseContext& context);

/// Record numbers sorted by their distance from centre, nearest first; equal distances keep their order.
[[nodiscard]] std::vector<std::uint64_t> sorted_by_distance(std::vector<std::uint64_t> frns, std::uint64_t centre);

} // namespace quillmar::ntfs
