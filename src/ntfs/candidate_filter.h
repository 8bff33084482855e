// Which candidates of the phased $MFT scan stay (noise, scope, live paths, cross-directory mismatches,
// duplicates), the two record fetches the phases use, the whole-folder deletion phase, and the completion of
// folder names below deleted directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ntfs/candidate_keys.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/phase_context.h"
#include "ntfs/phased_scan.h"

namespace quillmar::ntfs {

/// Appends, in order, the candidates that pass the noise filter and the scope's test and whose key is new, and adds
/// their record numbers to seen_frns (unless it is null). Rejections count in stats.filtered, duplicates do not.
/// The tests of a long list run on up to workers threads; what is appended and counted does not depend on them.
void merge_candidates(const DirectoryScope& scope, MftPhaseStats& stats, AcceptedCandidates& accepted,
    FrnSet* seen_frns, std::vector<DeletedEntry> candidates, const LivePathProbe& path_exists,
    std::uint64_t workers = 1);

/// merge_candidates into the context's accepted list and seen record numbers, with its scope, statistics and
/// live-path probe.
void merge_phase_candidates(PhaseContext& context, std::vector<DeletedEntry> candidates);

/// The test of non-strict (volume) scopes.
[[nodiscard]] bool accept_deleted_candidate(
    const DirectoryScope& scope, const DeletedEntry& candidate, const LivePathProbe& path_exists);

/// The test of strict (folder) scopes: the parent is in scope and the path is the one its parent chain gives.
[[nodiscard]] bool parent_in_scope(const DirectoryScope& scope, const DeletedEntry& candidate);

/// The path the directory map gives for name below parent; none when the parent is outside the scope, the name
/// holds a separator, or the chain cannot be rebuilt.
[[nodiscard]] std::optional<std::string> candidate_full_path(
    const DirectoryScope& scope, std::uint64_t parent, const std::string& name);

[[nodiscard]] bool in_parent_match_frns(const DirectoryScope& scope, std::uint64_t frn);

/// Reads and parses one record (through the record cache when the options say so).
[[nodiscard]] std::optional<std::vector<DeletedEntry>> fetch_one_candidate(PhaseContext& context, std::uint64_t frn,
    std::optional<std::string> fallback_name, bool use_fallback, std::uint64_t fallback_parent, bool check_live_path);

/// Reads and merges into the context the records c - r' .. c - (inner + 1) and c + inner + 1 .. c + r' with
/// r' = min(radius, 512), each once per seen set; returns how many candidates the merges accepted.
std::uint64_t fetch_candidate_records(
    PhaseContext& context, std::uint64_t centre, std::uint64_t inner, std::uint64_t radius, FrnSet& seen);

/// Phase 2b: looks inside deleted directories, shallowest first.
void phase_whole_folder_deletion(PhaseContext& context);

/// Walks the index roots of the folder and the deleted directories, adding the directories and names found.
void complete_deleted_folder_names(const MftReader& mft, std::uint64_t folder_frn, OrderedFrnSet& dir_frns,
    DirectoryMap& dir_map, OrderedFrnSet& deleted_dirs, devices::ScanProgressSink& progress);

/// Depth of a directory below the scope folder along dir_map (see phase 2b's order).
[[nodiscard]] std::uint64_t deleted_dir_depth(const DirectoryScope& scope, std::uint64_t frn);

} // namespace quillmar::ntfs
