// The second half of the deep scan's cluster inference: text clusters near the root that name themselves, chains
// of clusters rebuilt from their content and FAT values, the matching of rebuilt chains to items whose data was
// lost, and the remaining chains under made-up names. Everything it adds has the status coil.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "exfat/cluster_profiles.h"
#include "exfat/deep_scan_state.h"

namespace quillmar::exfat {

/// One rebuilt run of clusters.
struct InferredChain {
    std::vector<std::uint32_t> clusters; ///< in data order, never empty
    std::uint64_t total_len { 0 }; ///< sum of the clusters' used lengths

    /// Whether each cluster follows the one before it, so the data reads as one contiguous run.
    [[nodiscard]] bool is_contiguous() const;
};

/// What the matching took.
struct ChainMatches {
    std::unordered_set<std::string> names; ///< distinct names of matched candidates
    std::unordered_set<std::uint32_t> clusters; ///< every cluster of every chain a candidate took
};

/// A coil item of this name, size and first cluster under parent_path, named and read as contiguous clusters when
/// no_fat_chain is set (by the FAT otherwise); refused only by the scope or as a duplicate.
void add_coil_item(std::string_view name, std::string_view parent_path, std::uint32_t first_cluster,
    std::uint64_t size_bytes, bool no_fat_chain, std::optional<std::string_view> scope, ExfatFoundItems& found);

/// Text clusters within 256 of the root that mention a file name ("x.txt" first, else the first dotted token)
/// become items of that name below the root, sized to the cluster's used bytes.
void name_clusters_from_content(ExfatDeepScanState& state, const ProfileMap& profiles);

/// How well next continues current: 0.25 x the closeness of their entropies + 0.55 x the share of current's tail
/// bytes equal to next's head bytes + 0.20 when both or neither are text (0.07 otherwise).
[[nodiscard]] float exfat_chain_continuation_score(const ClusterProfile& current, const ClusterProfile& next);

/// Chains from every content cluster no known entry owns, continued along FAT values, or to the next cluster when
/// its content continues this one's; at most 64 clusters (a text cluster stands alone) and 4096 chains.
[[nodiscard]] std::vector<InferredChain> rebuild_exfat_chains(
    const ProfileMap& profiles, const ExfatGeometry& geometry);

/// 0 to 1.5: how well the chain fits the candidate by size, first cluster and a small text file's name.
[[nodiscard]] float chain_match_score(
    const NameCandidate& candidate, const InferredChain& chain, const ExfatGeometry& geometry);

/// Gives each candidate that needs data the best chain scoring 0.65 or more, as a coil item of the candidate's
/// name; its size is the candidate's (the chain's length when 0), never more than the chain's clusters hold.
[[nodiscard]] ChainMatches match_chain_names(
    ExfatDeepScanState& state, const std::vector<NameCandidate>& candidates, const std::vector<InferredChain>& chains);

/// The chains no candidate took become COIL_ items: small text ones below the root, the others in
/// "Lost Files\Inferred Recovery". Stops above 32767 items.
void emit_coil_chains(ExfatDeepScanState& state, const std::vector<InferredChain>& chains,
    const std::unordered_set<std::uint32_t>& match_clusters, const ProfileMap& profiles);

} // namespace quillmar::exfat
