// Candidate cluster scores and their stable ranking.
#include "exfat/cluster_order.h"

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

// Kept at namespace scope, so it outlives the contexts built from it in any test, however they
// hold it.
const std::unordered_set<std::uint32_t> no_clusters;

TEST(ClusterRanking, DistanceThresholdsDoNotWrap)
{
    struct Row {
        std::uint32_t reference;
        std::uint32_t value;
        std::uint32_t expected; // with both sets empty and no bitmap: base + 80 + 40
    };
    // The distance alone changes the score: 0 adds 200, up to 15 adds 120, 16 to 127 adds 60, and
    // 128 or more adds nothing. So 1015 gives 120 + 120 = 240. In the last two rows a difference
    // that wrapped in 32 bits would look like 1 and score 240.
    const Row rows[] = {
        { 1000, 1000, 320 },
        { 1000, 1015, 240 },
        { 1000, 985, 240 },
        { 1000, 1016, 180 },
        { 1000, 1127, 180 },
        { 1000, 1128, 120 },
        { 0, 0xFFFFFFFFu, 120 },
        { 0xFFFFFFFFu, 0, 120 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const ClusterRankContext context { row.reference, no_clusters, std::nullopt, no_clusters };
        EXPECT_EQ(exfat_cluster_score(context, row.value), row.expected);
    }
}

TEST(ClusterRanking, BitmapBitsCountOnlyWhenClear)
{
    // Bit 0 stands for cluster 2. 0x05 sets bits 0 and 2, so clusters 2 and 4 get the 40 points
    // and score 120, while a clear bit leaves 80. Clusters 0 and 1 have no bit and 18 lies past
    // the 16 bits; they score as if there were no bitmap.
    const std::uint8_t bitmap[] = { 0x05, 0x00 };
    const ClusterRankContext context { 1000, no_clusters, std::span<const std::uint8_t>(bitmap), no_clusters };
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        { 2, 120 },
        { 4, 120 },
        { 3, 80 },
        { 9, 80 },
        { 10, 80 },
        { 17, 80 },
        { 18, 120 },
        { 0, 120 },
        { 1, 120 },
    };
    for (const auto& [cluster, expected] : rows) {
        SCOPED_TRACE(cluster);
        EXPECT_EQ(exfat_cluster_score(context, cluster), expected);
    }
}

TEST(ClusterRanking, RanksHighestFirstAndKeepsTiesInInputOrder)
{
    const std::unordered_set<std::uint32_t> accounted { 100 };
    const std::unordered_set<std::uint32_t> candidates { 130 };
    const ClusterRankContext context { 100, accounted, std::nullopt, candidates };
    EXPECT_EQ(exfat_cluster_score(context, 2), 180u);
    EXPECT_EQ(exfat_cluster_score(context, 100), 240u);
    EXPECT_EQ(exfat_cluster_score(context, 101), 240u);
    // 130 is 30 away from 100: 60 + 80 + 40, and 150 more as a candidate.
    EXPECT_EQ(exfat_cluster_score(context, 130), 330u);
    EXPECT_EQ(exfat_cluster_score(context, 300), 120u);
    // Equal scores must compare false both ways, or the order would not be a valid one for
    // sorting.
    EXPECT_FALSE(exfat_cluster_order(context, 100, 101));
    EXPECT_FALSE(exfat_cluster_order(context, 101, 100));
    EXPECT_TRUE(exfat_cluster_order(context, 130, 2));

    std::vector<std::uint32_t> clusters { 2, 100, 101, 130, 300 };
    rank_clusters(context, clusters);
    EXPECT_EQ(clusters, (std::vector<std::uint32_t> { 130, 100, 101, 2, 300 }));

    // A value in both sets gets +150 and no +80; the best possible score is 470.
    const std::unordered_set<std::uint32_t> both { 7 };
    const ClusterRankContext top { 7, no_clusters, std::nullopt, both };
    const ClusterRankContext member { 7, both, std::nullopt, both };
    EXPECT_EQ(exfat_cluster_score(top, 7), 470u);
    EXPECT_EQ(exfat_cluster_score(member, 7), 390u);
}

} // namespace
} // namespace quillmar::exfat
