// Candidate cluster scores and the stable ranking built on them.
#include "exfat/cluster_order.h"

#include <algorithm>
#include <utility>

namespace quillmar::exfat {

namespace {

// Scores candidate clusters by adding independent bonuses to a base that falls with distance from
// the reference, then sorts them by that score. The bitmap test answers "free" only when it can
// read a clear bit, so missing information counts in a cluster's favour. Ranking and the pairwise
// predicate share one score function and must keep agreeing on the order.
std::uint32_t distance_base(std::uint32_t distance)
{
    if (distance == 0)
        return 200;
    if (distance <= 15)
        return 120;
    if (distance <= 127)
        return 60;
    return 0;
}

bool is_free_in_bitmap(const std::optional<std::span<const std::uint8_t>>& bitmap, std::uint32_t cluster)
{
    if (!bitmap || cluster < 2)
        return false;
    // Bit 0 stands for cluster 2: cluster 11 is bit 9, found in byte 1 under mask 0x02.
    const std::uint32_t bit = cluster - 2;
    const std::size_t byte_index = bit >> 3;
    if (byte_index >= bitmap->size())
        return false;
    return ((*bitmap)[byte_index] & (1u << (bit & 7))) == 0;
}

} // namespace

std::uint32_t exfat_cluster_score(const ClusterRankContext& context, std::uint32_t cluster)
{
    const std::uint32_t reference = context.reference_cluster;
    // Subtracting the smaller from the larger keeps the unsigned difference from wrapping.
    const std::uint32_t distance = cluster > reference ? cluster - reference : reference - cluster;
    std::uint32_t score = distance_base(distance);
    if (context.name_candidates.contains(cluster))
        score += 150;
    if (!context.accounted.contains(cluster))
        score += 80;
    if (!is_free_in_bitmap(context.allocation_bitmap, cluster))
        score += 40;
    return score;
}

bool exfat_cluster_order(const ClusterRankContext& context, std::uint32_t a, std::uint32_t b)
{
    return exfat_cluster_score(context, b) < exfat_cluster_score(context, a);
}

void rank_clusters(const ClusterRankContext& context, std::vector<std::uint32_t>& clusters)
{
    // Each score is computed once; sorting the (score, cluster) pairs stably gives the same order as a stable sort
    // with exfat_cluster_order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> scored;
    scored.reserve(clusters.size());
    for (const std::uint32_t cluster : clusters)
        scored.emplace_back(exfat_cluster_score(context, cluster), cluster);
    // Compares scores alone; comparing whole pairs would reorder ties by cluster number.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    for (std::size_t i = 0; i < clusters.size(); ++i)
        clusters[i] = scored[i].second;
}

} // namespace quillmar::exfat
