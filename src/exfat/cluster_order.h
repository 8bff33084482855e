// Ranking of candidate cluster numbers by nearness to a reference cluster, membership of two sets and the
// allocation bitmap, highest score first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace quillmar::exfat {

/// What a score reads; held by reference and never changed while a ranking runs.
struct ClusterRankContext {
    std::uint32_t reference_cluster { 0 };
    const std::unordered_set<std::uint32_t>& accounted; ///< +80 for values not in it
    std::optional<std::span<const std::uint8_t>> allocation_bitmap; ///< bit per cluster from cluster 2; none: absent
    const std::unordered_set<std::uint32_t>& name_candidates; ///< +150 for values in it
};

/// 0 to 470: 200, 120, 60 or 0 by the distance to the reference (0, up to 15, up to 127, beyond), +150 in the
/// candidate set, +80 outside the accounted set, +40 unless the bitmap holds the value's bit clear (an absent
/// bitmap, values below 2 and values past its end take the +40).
[[nodiscard]] std::uint32_t exfat_cluster_score(const ClusterRankContext& context, std::uint32_t cluster);

/// The is-less predicate of the ranking: true when a scores strictly higher than b.
[[nodiscard]] bool exfat_cluster_order(const ClusterRankContext& context, std::uint32_t a, std::uint32_t b);

/// Sorts clusters by descending score, stably: values of equal score keep their input order.
void rank_clusters(const ClusterRankContext& context, std::vector<std::uint32_t>& clusters);

} // namespace quillmar::exfat
