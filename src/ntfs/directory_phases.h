// The phases that take their candidates from the directory scope: the directory index (with its optional
// expansion), phase 1a (vicinity of the folder), phase 1b (local band), the change-journal hint phase and phase 3
// (vicinity of every scope directory). Each adds what it accepts to its own counter.
#pragma once

#include <vector>

#include "ntfs/phase_context.h"

namespace quillmar::ntfs {

void phase_directory_index(const PhaseContext& context, std::vector<DeletedEntry>& output, CandidateKeySet& seen_keys,
    FrnSet& seen_frns, const PhaseProgress& progress);

void phase_vicinity(const PhaseContext& context, std::vector<DeletedEntry>& output, CandidateKeySet& seen_keys,
    FrnSet& seen_frns, const PhaseProgress& progress);

void phase_local_band(const PhaseContext& context, std::vector<DeletedEntry>& output, CandidateKeySet& seen_keys,
    FrnSet& seen_frns, const PhaseProgress& progress);

void phase_usn_hints(const PhaseContext& context, std::vector<DeletedEntry>& output, CandidateKeySet& seen_keys,
    FrnSet& seen_frns, const PhaseProgress& progress);

void phase_dir_vicinity_confirmed(const PhaseContext& context, std::vector<DeletedEntry>& output,
    CandidateKeySet& seen_keys, FrnSet& seen_frns, const PhaseProgress& progress);

/// Record numbers sorted by their distance from centre, nearest first; equal distances keep their order.
[[nodiscard]] std::vector<std::uint64_t> sorted_by_distance(std::vector<std::uint64_t> frns, std::uint64_t centre);

} // namespace quillmar::ntfs
