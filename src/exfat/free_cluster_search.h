// The search of free clusters for the directory entries of deleted folders: a bounded list of candidate clusters
// (around the root, after clusters the scan knows, then a strided sweep), a probe of each, and the directory pass
// over those that hold entries, placed under the folder the scan knows for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/deep_scan_state.h"
#include "exfat/dir_pass.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

constexpr std::size_t exfat_free_candidate_limit = 4000;

/// Free clusters worth probing, each once, in this order: root_cluster - 2 .. root_cluster + 16, then
/// seed - 16 .. seed + 1536 for each seed of 2 or more, then unless skip_sweep every (stride_step + 1)-th cluster
/// from 2. A cluster qualifies when it is valid, not in dir_cluster_set and, with a bitmap, marked free in it
/// (clusters past the bitmap's end never qualify). At most 4000.
[[nodiscard]] std::vector<std::uint32_t> collect_free_cluster_candidates(const ExfatGeometry& geometry,
    std::optional<core::Bytes> bitmap, const std::unordered_set<std::uint32_t>& dir_cluster_set,
    std::span<const std::uint32_t> seeds, std::uint8_t stride_step, bool skip_sweep);

/// The folder for the entries of a cluster: its dir_paths entry, else base_path for the root cluster, or for a
/// directory-like cluster near a blank root (root_cluster - 2 .. root_cluster + 16), else base_path\Lost Files.
[[nodiscard]] std::string parent_path_for_cluster(const ExfatGeometry& geometry, std::uint32_t cluster,
    std::string_view base_path, const ExfatDirPaths& dir_paths, bool root_blank, bool directory_like);

/// A cluster that starts with a File entry read as a whole directory (its chain; its first 4096 bytes when that
/// fails), any other valid cluster read whole; empty when nothing could be read. Never fails.
[[nodiscard]] std::vector<std::uint8_t> read_dir_at_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// The members of a set of clusters in ascending order: a hashed set's own order would change which clusters a
/// bounded candidate list holds.
[[nodiscard]] std::vector<std::uint32_t> ascending_clusters(const std::unordered_set<std::uint32_t>& clusters);

/// How one search runs over its candidates.
struct ExfatFreeSearchPlan {
    std::vector<std::uint32_t> candidates;
    bool root_blank { false };
    ExfatTimePoint deadline;
    double progress_base { 0.0 }; ///< value of the report after every 512 candidates: base + span x share done
    double progress_span { 0.0 };
    double timeout_value { 0.0 };
    std::size_t stop_at_items { 16384 }; ///< the search ends once the list holds this many the selection could keep
    bool strict { true }; ///< strict parsing with the candidate excluded as a folder of itself, or neither
    bool fresh_parser_paths { false }; ///< the parser records subfolders in a map of its own per candidate
};

/// Probes each candidate and parses those that hold directory entries, with a copy of dir_cluster_set and a
/// directory map and queue of its own; adds to the item list and the keys only. Reports every 512 candidates and
/// "Free space search timeout" at the deadline.
void run_free_cluster_search(ExfatDeepScanState& state, const ExfatFreeSearchPlan& plan);

/// A strict search seeded with seeds, the sweep at stride 2, until the main deadline or 16384 items, reporting
/// from progress_base over progress_span.
void search_free_clusters(ExfatDeepScanState& state, bool root_blank, std::span<const std::uint32_t> seeds,
    double progress_base, double progress_span);

/// The search of the deleted-subdirectory phase: seeded with the items' first clusters (2 or more).
void search_free_clusters(ExfatDeepScanState& state, bool root_blank);

} // namespace quillmar::exfat
