/*
 * Checks how deleted folders are looked for in free clusters: which clusters are tried and in what
 * order, which folder a find is placed under, how many bytes are read at a cluster, and the whole
 * search on a built volume. The first three tests pass plain values to the helpers and need no
 * image. The search test runs on a scan state whose clock it can move, so the timeout needs no
 * waiting.
 */
#include "exfat/free_cluster_search.h"

#include <numeric>

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

ExfatGeometry geometry_of(std::uint32_t root, std::uint32_t cluster_count)
{
    ExfatGeometry geometry;
    geometry.root_cluster = root;
    geometry.cluster_count = cluster_count;
    return geometry;
}

// Both ends are included, so range(2, 20) has 19 values; a last below first - 1 would wrap the
// unsigned size to a huge number.
std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

TEST(ExfatFreeClusterSearch, CandidatesAroundTheRootAndTheSeedsThenTheSweep)
{
    const auto geometry = geometry_of(4, 10000);
    const std::unordered_set<std::uint32_t> known { 4, 90 };
    // The second 100 must add nothing twice. 1 lies below the first valid cluster and gets no
    // window, which would have brought in 21.
    const std::vector<std::uint32_t> seeds { 100, 100, 1 };
    const auto candidates = collect_free_cluster_candidates(geometry, std::nullopt, known, seeds, 1, true);
    // The root window reaches 16 clusters to each side and is cut at 2, so it gives 2 .. 20
    // without the known root itself.
    std::vector<std::uint32_t> expected = range(2, 20);
    std::erase(expected, 4u);
    // A seed window runs from 16 before the seed to 1536 after it: 100 gives 84 .. 1636, 1553
    // clusters less the known 90.
    for (std::uint32_t c = 84; c <= 1636; ++c) {
        if (c != 90)
            expected.push_back(c);
    }
    EXPECT_EQ(candidates, expected);

    // The sweep at stride 2 from cluster 2 fills up to 4000 with what the windows left.
    const auto swept = collect_free_cluster_candidates(geometry, std::nullopt, known, seeds, 1, false);
    ASSERT_EQ(swept.size(), exfat_free_candidate_limit);
    // The root window already holds the even clusters up to 20, so the sweep's first new one is
    // 22. It adds 22 .. 82, 31 clusters, then passes over the seed window and goes on at 1638.
    EXPECT_EQ(swept[expected.size()], 22u);
    EXPECT_EQ(swept[expected.size() + 31], 1638u);
    // Windows that fill the list leave the sweep out.
    std::vector<std::uint32_t> many_seeds;
    for (std::uint32_t s = 2000; s < 9000; s += 1000)
        many_seeds.push_back(s);
    const auto windows = collect_free_cluster_candidates(geometry, std::nullopt, known, many_seeds, 0, false);
    ASSERT_EQ(windows.size(), exfat_free_candidate_limit);
    EXPECT_EQ(windows[18], 1984u);
    // The windows overlap: seed 2000 gives 1984 .. 3536, and 3000 and 4000 add just the 1000
    // clusters after the previous end, up to 5536. The 429 places left then end at 5536 + 429 =
    // 5965.
    EXPECT_EQ(windows.back(), 5965u); // 18 + 1553 + 1000 + 1000, then 429 of the fourth window
}

TEST(ExfatFreeClusterSearch, BitmapDecidesWhatIsFree)
{
    const auto geometry = geometry_of(4, 30);
    // Clusters 2..9 in byte 0, 10..17 in byte 1: only 5 and 12 free; 18 and up lie past the bitmap.
    const std::vector<std::uint8_t> bitmap { 0xF7, 0xFB };
    const std::unordered_set<std::uint32_t> known;
    const auto candidates = collect_free_cluster_candidates(
        geometry, core::Bytes(bitmap), known, std::vector<std::uint32_t> {}, 0, false);
    // A clear bit means free: 0xF7 lacks bit 3, cluster 2 + 3 = 5, and 0xFB lacks bit 2, cluster
    // 10 + 2 = 12.
    EXPECT_EQ(candidates, (std::vector<std::uint32_t> { 5, 12 }));
    const auto without = collect_free_cluster_candidates(geometry, std::nullopt, known, {}, 0, false);
    EXPECT_EQ(without, range(2, 31)); // every valid cluster, 2 .. cluster_count + 1
}

TEST(ExfatFreeClusterSearch, ParentFolders)
{
    const auto geometry = geometry_of(100, 1000);
    const ExfatDirPaths known { { 300, "X:\\Gone\\Sub" } };
    struct Row {
        const char* name;
        std::uint32_t cluster;
        bool root_blank;
        bool directory_like;
        std::string parent;
    };
    // A known folder's own path wins, and the root cluster gets the volume root whatever the flags
    // say. A neighbour within 16 clusters gets it only when the root is blank and the cluster
    // looks like a directory; the rest go to Lost Files. 117 is 17 away and so misses the window.
    const Row rows[] = {
        { "a known folder", 300, true, true, "X:\\Gone\\Sub" },
        { "the root", 100, false, false, "X:\\" },
        { "beside a blank root", 105, true, true, "X:\\" },
        { "two before a blank root", 98, true, true, "X:\\" },
        { "beside a readable root", 105, false, true, "X:\\Lost Files" },
        { "beside a blank root, not directory-like", 105, true, false, "X:\\Lost Files" },
        { "beyond the window", 117, true, true, "X:\\Lost Files" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parent_path_for_cluster(geometry, row.cluster, "X:\\", known, row.root_blank, row.directory_like),
            row.parent);
    }
}

TEST(ExfatFreeClusterSearch, ReadsDirectoriesWholeAndOtherClustersAlone)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    const auto folder = builder.add_folder(builder.root_cluster(), "Folder", 2);
    // Each file takes three 32-byte entries, so eight of them fill 768 bytes and run past the
    // first 512-byte cluster; the read must bring both clusters.
    for (int i = 0; i < 8; ++i)
        builder.add_file(folder.first_cluster, "file" + std::to_string(i) + ".txt", "x");
    builder.write_in_cluster(150, 0, { 1, 2, 3 });
    test_tools::BuiltExfatVolume volume(builder);
    EXPECT_EQ(read_dir_at_cluster(volume.geometry, volume.reader, folder.first_cluster).size(), 1024u);
    EXPECT_EQ(read_dir_at_cluster(volume.geometry, volume.reader, 150).size(), 512u);
    EXPECT_TRUE(read_dir_at_cluster(volume.geometry, volume.reader, 1).empty());
    EXPECT_TRUE(read_dir_at_cluster(volume.geometry, volume.reader, 5000).empty());
}

// A deleted folder whose entry is gone from its parent: only its free clusters still know it.
TEST(ExfatFreeClusterSearch, FindsAFolderWhoseEntryIsGone)
{
    ExfatImageBuilder builder({ .cluster_count = 400 });
    std::uint32_t const root = builder.root_cluster();
    const auto gone = builder.add_folder(root, "Gone", 1);
    const auto sub = builder.add_folder(gone.first_cluster, "Sub", 1);
    builder.add_file(gone.first_cluster, "inner.txt", "inner words\n", { true, true });
    builder.add_file(sub.first_cluster, "deep.txt", "deep words\n", { true, true });
    builder.delete_entry(sub);
    builder.delete_entry(gone);
    builder.write_bytes(gone.offset, std::vector<std::uint8_t>(32 * gone.entries, 0)); // the entry is overwritten

    test_tools::DeepScanFixture fixture(builder);
    search_free_clusters(fixture.state, false);
    const auto& items = fixture.state.items();
    const auto* inner = test_tools::find_item(items, "X:\\Lost Files\\inner.txt");
    ASSERT_NE(inner, nullptr) << test_tools::describe(items);
    EXPECT_EQ(inner->size, 12u);
    // Sub's entry, found first, names the folder its own cluster holds.
    EXPECT_NE(test_tools::find_item(items, "X:\\Lost Files\\Sub"), nullptr);
    EXPECT_NE(test_tools::find_item(items, "X:\\Lost Files\\Sub\\deep.txt"), nullptr) << test_tools::describe(items);
    EXPECT_EQ(fixture.state.dir.dir_cluster_set, (std::unordered_set<std::uint32_t> { root }));

    // With the deadline gone the search says so and adds nothing.
    test_tools::DeepScanFixture late(builder);
    late.clock.advance(std::chrono::seconds(600));
    search_free_clusters(late.state, false);
    EXPECT_TRUE(late.state.items().empty());
    EXPECT_EQ(late.progress.texts(), (std::vector<std::string> { "Free space search timeout" }));
}

} // namespace
} // namespace quillmar::exfat
