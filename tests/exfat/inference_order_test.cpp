/*
 * Checks that the step-by-step generator hands out clusters in exactly the order rank_clusters
 * gives the full list, that it can be stopped and resumed, and that an empty range works. next()
 * returns nothing both when the stop test fires and at the end, so exhausted() is what tells the
 * two apart.
 */
#include "exfat/inference_order.h"

#include <numeric>
#include <random>

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

std::vector<std::uint32_t> generate_all(ExfatInferenceOrder& order)
{
    std::vector<std::uint32_t> out;
    while (const auto cluster = order.next())
        out.push_back(*cluster);
    return out;
}

TEST(ExfatInferenceOrder, EqualsTheStableSortOfTheAscendingList)
{
    struct Row {
        const char* name;
        std::uint32_t reference;
        std::uint32_t last;
        bool with_bitmap;
        std::size_t candidates;
    };
    const Row rows[] = {
        { "no bitmap", 100, 600, false, 7 },
        { "with a bitmap", 100, 600, true, 7 },
        { "a bitmap shorter than the volume", 300, 900, true, 0 },
        { "root at the start", 2, 400, true, 12 },
        { "root beyond the range", 5000, 700, true, 3 },
        { "tiny volume", 2, 3, false, 1 },
    };
    // One generator with a fixed seed feeds the rows in turn, so a failure repeats; a row added in
    // the middle changes the data of those after it.
    std::mt19937 random(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unordered_set<std::uint32_t> accounted { row.reference };
        std::unordered_set<std::uint32_t> candidates;
        // Drawing from 0 to last + 5 also puts numbers into the sets that lie outside 2 .. last,
        // which the order must not hand out.
        std::uniform_int_distribution<std::uint32_t> any_cluster(0, row.last + 5);
        for (int i = 0; i < 40; ++i)
            accounted.insert(any_cluster(random));
        for (std::size_t i = 0; i < row.candidates; ++i)
            candidates.insert(any_cluster(random));
        // Covers about two thirds of the range: for last = 600 that is 75 * 2 / 3 = 50 bytes,
        // clusters 2 .. 401, so the later clusters have no bit at all.
        std::vector<std::uint8_t> bitmap((row.last / 8) * 2 / 3);
        for (std::uint8_t& byte : bitmap)
            byte = static_cast<std::uint8_t>(random());
        std::optional<std::span<const std::uint8_t>> bitmap_view;
        if (row.with_bitmap)
            bitmap_view = std::span<const std::uint8_t>(bitmap);
        const ClusterRankContext context { row.reference, accounted, bitmap_view, candidates };

        std::vector<std::uint32_t> sorted(row.last - 1);
        std::iota(sorted.begin(), sorted.end(), 2u);
        rank_clusters(context, sorted);

        ExfatInferenceOrder order(context, 2, row.last);
        EXPECT_EQ(order.size(), sorted.size());
        EXPECT_EQ(generate_all(order), sorted);
        EXPECT_TRUE(order.exhausted());
    }
}

TEST(ExfatInferenceOrder, StopsWhileScanningAndGoesOnWhenAskedAgain)
{
    const std::unordered_set<std::uint32_t> accounted { 10 };
    const std::unordered_set<std::uint32_t> candidates;
    const ClusterRankContext context { 10, accounted, std::nullopt, candidates };
    ExfatInferenceOrder order(context, 2, 100000);
    std::vector<std::uint32_t> seen;
    // The near clusters come first; then the scan for the others starts and meets the stop test.
    int asked = 0;
    while (true) {
        // True on the first call alone. That asked is still 1 afterwards shows the near clusters
        // were handed out without asking.
        const auto cluster = order.next([&] { return ++asked == 1; });
        if (!cluster)
            break;
        seen.push_back(*cluster);
    }
    EXPECT_FALSE(order.exhausted());
    EXPECT_EQ(asked, 1);
    while (const auto cluster = order.next())
        seen.push_back(*cluster);
    EXPECT_TRUE(order.exhausted());
    // Both loops together give 100000 - 2 + 1 clusters, so the stop lost none.
    EXPECT_EQ(seen.size(), 99999u);
}

TEST(ExfatInferenceOrder, EmptyRange)
{
    const std::unordered_set<std::uint32_t> none;
    const ClusterRankContext context { 10, none, std::nullopt, none };
    ExfatInferenceOrder order(context, 2, 1);
    EXPECT_EQ(order.size(), 0u);
    EXPECT_FALSE(order.next());
    EXPECT_TRUE(order.exhausted());
}

} // namespace
} // namespace quillmar::exfat
