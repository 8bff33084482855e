/*
 * Checks which clusters count as occupied by live data. Runs of clusters are merged into one set,
 * the extent of a file is worked out from its start or chain, its size and the allocation bitmap,
 * and a combined view answers from the walked runs plus, when one is given, the bitmap. Everything
 * takes plain values, so no volume image is built.
 */
#include "exfat/live_clusters.h"

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

ExfatGeometry small_volume()
{
    ExfatGeometry geometry;
    geometry.cluster_size = 512;
    geometry.cluster_count = 100; // clusters 2 .. 101
    return geometry;
}

// A bitmap of the volume with every cluster in use but the given ones.
std::vector<std::uint8_t> bitmap_without(std::initializer_list<std::uint32_t> free_clusters)
{
    // Thirteen bytes hold 104 bits, clusters 2 .. 105, and a cluster given here must lie in that
    // range. The bits of 102 .. 105 are set although small_volume ends at 101. Cluster 23, for
    // example, is bit 21: byte 2, bit 5.
    std::vector<std::uint8_t> bitmap(13, 0xFF);
    for (std::uint32_t const cluster : free_clusters)
        bitmap[(cluster - 2) / 8] &= static_cast<std::uint8_t>(~(1u << ((cluster - 2) % 8)));
    return bitmap;
}

TEST(ExfatClusterRuns, MergedRunsAnswerForEveryCluster)
{
    ExfatClusterRuns runs;
    runs.add(ExfatClusterRun { 10, 5 }); // 10 .. 14
    runs.add(ExfatClusterRun { 20, 3 }); // 20 .. 22
    runs.add(ExfatClusterRun { 15, 2 }); // touches the first: 10 .. 16
    // An empty run adds nothing, so 30 is not held below.
    runs.add(ExfatClusterRun { 30, 0 });
    // With the largest number, the end of its run, one past it, must not wrap to 0 in 32 bits.
    const std::vector<std::uint32_t> scattered { 40, 41, 42, 50, 0xFFFFFFFF };
    runs.add(scattered);
    runs.add(ExfatClusterRun { 12, 12 }); // 12 .. 23 joins both: 10 .. 23
    struct Row {
        std::uint32_t first;
        std::uint64_t count;
        bool held;
    };
    // 17 lay in no run until the last add closed the gap between 16 and 20. A query for no
    // clusters is false even where its first cluster is held.
    const Row rows[] = {
        { 9, 1, false },
        { 10, 1, true },
        { 17, 1, true },
        { 23, 1, true },
        { 24, 1, false },
        { 30, 1, false },
        { 24, 16, false }, // 24 .. 39
        { 24, 17, true }, // reaches 40
        { 43, 7, false },
        { 50, 1, true },
        { 0xFFFFFFFF, 1, true },
        { 10, 0, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.first << " +" << row.count);
        EXPECT_EQ(runs.holds_any(ExfatClusterRun { row.first, row.count }), row.held);
        if (row.count == 1) {
            EXPECT_EQ(runs.holds(row.first), row.held);
        }
    }
}

TEST(ExfatLiveExtent, ContiguousDataEndsAtItsSizeTheHeapOrFreeSpace)
{
    const ExfatGeometry geometry = small_volume();
    const auto gap = bitmap_without({ 23, 10 });
    struct Row {
        const char* name;
        std::uint32_t first;
        std::uint64_t size;
        bool with_bitmap;
        std::uint64_t clusters;
    };
    // 100 * 512 bytes want 100 clusters: from 20 they stop before the free 23, giving 3, or
    // without a bitmap at 101, giving 82. The first cluster is not tested against the bitmap, so
    // 10 counts though free, and a file of no bytes still takes one. A start outside the heap
    // gives 0 clusters but keeps its number as first.
    const Row rows[] = {
        { "a few bytes", 20, 3, true, 1 },
        { "no bytes", 20, 0, true, 1 },
        { "whole clusters", 20, 1024, true, 2 },
        { "a byte into the next", 20, 1025, true, 3 },
        { "up to a free cluster", 20, 100 * 512, true, 3 },
        { "a free first cluster still counts", 10, 1024, true, 2 },
        { "without a bitmap", 20, 100 * 512, false, 82 },
        { "past the heap", 99, 100 * 512, true, 3 },
        { "the last cluster", 101, 4096, true, 1 },
        { "outside the heap", 102, 512, true, 0 },
        { "below the heap", 1, 512, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bitmap = row.with_bitmap ? std::optional<core::Bytes>(gap) : std::nullopt;
        const ExfatClusterRun run = exfat_contiguous_extent(geometry, bitmap, row.first, row.size);
        EXPECT_EQ(run.first, row.first);
        EXPECT_EQ(run.count, row.clusters);
    }
}

TEST(ExfatLiveExtent, ChainedDataEndsAtItsSizeOrFreeSpace)
{
    const ExfatGeometry geometry = small_volume();
    const auto gap = bitmap_without({ 33 });
    const std::vector<std::uint32_t> chain { 30, 31, 40, 41, 33, 34 };
    const auto clusters_of = [](const std::vector<ExfatClusterRun>& runs) {
        std::vector<std::uint32_t> out;
        for (const ExfatClusterRun& run : runs) {
            for (std::uint64_t i = 0; i < run.count; ++i)
                out.push_back(static_cast<std::uint32_t>(run.first + i));
        }
        return out;
    };
    EXPECT_EQ(
        clusters_of(exfat_chain_extent(geometry, gap, chain, 3 * 512)), (std::vector<std::uint32_t> { 30, 31, 40 }));
    EXPECT_EQ(exfat_chain_extent(geometry, gap, chain, 3 * 512).size(), 2u); // 30 .. 31 and 40
    // The free 33 ends the extent; 34 behind it is not picked up although it is in use.
    EXPECT_EQ(clusters_of(exfat_chain_extent(geometry, gap, chain, 6 * 512)),
        (std::vector<std::uint32_t> { 30, 31, 40, 41 }));
    EXPECT_EQ(clusters_of(exfat_chain_extent(geometry, std::nullopt, chain, 6 * 512)), chain);
    EXPECT_EQ(clusters_of(exfat_chain_extent(geometry, gap, chain, 0)), (std::vector<std::uint32_t> { 30 }));
    // As with contiguous data, a free first cluster still counts, and the bitmap is asked from the
    // second on.
    const std::vector<std::uint32_t> starts_free { 33, 34 };
    EXPECT_EQ(
        clusters_of(exfat_chain_extent(geometry, gap, starts_free, 1024)), (std::vector<std::uint32_t> { 33, 34 }));
    EXPECT_TRUE(exfat_chain_extent(geometry, gap, {}, 1024).empty());
}

TEST(ExfatLiveClusters, TheBitmapTellsOnlyWhenTheWalkWasNotWhole)
{
    ExfatClusterRuns walked;
    walked.add(ExfatClusterRun { 20, 2 });
    const auto bitmap = bitmap_without({ 30, 31, 32 }); // clusters past 105 lie beyond it

    const ExfatLiveClusters whole(walked, std::nullopt);
    const ExfatLiveClusters partial(walked, bitmap);
    EXPECT_TRUE(whole.holds(21));
    EXPECT_FALSE(whole.holds(25));
    // 25 was not walked, so only the bitmap can hold it. 200 lies past the bitmap's end and counts
    // as not live.
    EXPECT_TRUE(partial.holds(25));
    EXPECT_FALSE(partial.holds(31));
    EXPECT_FALSE(partial.holds(200));
    EXPECT_FALSE(partial.holds_any(ExfatClusterRun { 30, 3 }));
    EXPECT_TRUE(partial.holds_any(ExfatClusterRun { 30, 4 }));
    EXPECT_FALSE(whole.holds_any(ExfatClusterRun { 22, 80 }));

    // Counting stops at the first live cluster: with the bitmap, 25 ends it after two, and the
    // free 32 behind it is not counted.
    const std::vector<std::uint32_t> chain { 30, 31, 25, 32 };
    EXPECT_EQ(whole.count_before_live(chain), 4u);
    EXPECT_EQ(partial.count_before_live(chain), 2u);
    const std::vector<std::uint32_t> into_walked { 30, 20 };
    EXPECT_EQ(whole.count_before_live(into_walked), 1u);
}

} // namespace
} // namespace quillmar::exfat
