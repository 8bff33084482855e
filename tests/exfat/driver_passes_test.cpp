#include "exfat/driver_passes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// The root's entries: a deleted file in the root, a folder holding another deleted file.
ExfatImageBuilder small_tree()
{
    ExfatImageBuilder builder({ .cluster_count = 300 });
    builder.add_file(builder.root_cluster(), "gone.txt", "gone\n", { true, true });
    const auto docs = builder.add_folder(builder.root_cluster(), "Docs");
    builder.add_file(docs.first_cluster, "old.txt", "old\n", { true, true });
    return builder;
}

TEST(ExfatDriverPasses, RootWalkAndRebuildRecordTheLiveTree)
{
    auto builder = small_tree();
    test_tools::DeepScanFixture fixture(builder);
    std::uint32_t const root = fixture.state.geometry.root_cluster;
    walk_root_directory(fixture.state);
    EXPECT_EQ(
        fixture.progress.texts(), (std::vector<std::string> { "Scanning root directory for deleted entries..." }));
    EXPECT_NE(test_tools::find_item(fixture.state.items(), "X:\\gone.txt"), nullptr);
    rebuild_directory_tree(fixture.state);
    EXPECT_NE(test_tools::find_item(fixture.state.items(), "X:\\Docs\\old.txt"), nullptr);
    EXPECT_EQ(fixture.state.dir.dir_paths.at(root), "X:\\");
    EXPECT_EQ(fixture.state.dir.dir_paths.size(), 2u);
    EXPECT_TRUE(fixture.state.dir.dir_queue.empty());
    EXPECT_TRUE(fixture.state.dir.dir_cluster_set.contains(2)); // the allocation bitmap
    EXPECT_TRUE(fixture.state.live_walk_whole);
    // Counted when the folder is taken, before its entries are read.
    EXPECT_EQ(
        fixture.progress.texts().back(), "Rebuilding directory structure... Scanned 1 folders, 1 deleted items found");

    test_tools::DeepScanFixture late(builder);
    walk_root_directory(late.state);
    late.clock.advance(std::chrono::seconds(400)); // past 3/5 of the 600 s budget
    rebuild_directory_tree(late.state);
    EXPECT_EQ(late.progress.texts().back(),
        fmt::format("Directory rebuild timeout (scanned 0 folders, found {} items)", late.state.items().size()));
    EXPECT_TRUE(late.state.dir.dir_queue.empty());
    EXPECT_FALSE(late.state.live_walk_whole); // Docs was never read
}

// A live folder the walk cannot take leaves its files unknown: the walk is not whole, and the bitmap tells live data.
TEST(ExfatDriverPasses, ALiveFolderTheWalkCannotTakeLeavesItNotWhole)
{
    auto builder = small_tree();
    const auto odd = builder.add_folder(builder.root_cluster(), "..");
    const auto inside = builder.add_file(odd.first_cluster, "inside.txt", "live data no walk reads\n");
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state);
    rebuild_directory_tree(fixture.state);
    EXPECT_NE(test_tools::find_item(fixture.state.items(), "X:\\Docs\\old.txt"), nullptr);
    EXPECT_FALSE(fixture.state.live_walk_whole);
    EXPECT_TRUE(fixture.state.live_clusters().holds(inside.first_cluster)) << "the file in it, by the bitmap";
}

// Windows writes a folder contiguous with NoFatChain and leaves its FAT entries 0: the walk reads it over its
// length, so what its later clusters list is found below it.
TEST(ExfatDriverPasses, AFolderWithoutAFatChainIsWalkedOverItsLength)
{
    ExfatImageBuilder builder({ .cluster_count = 300 }); // clusters of 512 bytes hold five sets each
    const auto photos = builder.add_contiguous_folder(builder.root_cluster(), "Photos", 3);
    for (int i = 0; i < 12; ++i)
        builder.add_file(photos.first_cluster, fmt::format("IMG_{:04}.JPG", i), "jpeg data");
    builder.add_file(photos.first_cluster, "blurred.jpg", "blurred", { true, true }); // in its third cluster
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state);
    rebuild_directory_tree(fixture.state);
    EXPECT_NE(test_tools::find_item(fixture.state.items(), "X:\\Photos\\blurred.jpg"), nullptr)
        << test_tools::describe(fixture.state.items());
}

TEST(ExfatDriverPasses, RawPassesPlaceWhatTheyFind)
{
    auto builder = small_tree();
    test_tools::DeepScanFixture fixture(builder);
    scan_raw_volume_bytes(fixture.state);
    // The first chunk begins before the cluster heap but the root lies in the heap: its finds belong to the root.
    EXPECT_NE(test_tools::find_item(fixture.state.items(), "X:\\gone.txt"), nullptr)
        << test_tools::describe(fixture.state.items());
    for (const ExfatFoundItem& item : fixture.state.items())
        EXPECT_FALSE(item.path.starts_with("X:\\Lost Files\\Raw Scan")) << item.path;

    test_tools::DeepScanFixture clusters(builder);
    scan_raw_clusters(clusters.state);
    EXPECT_NE(test_tools::find_item(clusters.state.items(), "X:\\gone.txt"), nullptr);
    EXPECT_NE(test_tools::find_item(clusters.state.items(), "X:\\Lost Files\\old.txt"), nullptr);
    EXPECT_EQ(clusters.progress.texts().front(), "Raw directory entry scanning all clusters...");
    ASSERT_EQ(clusters.progress.texts().size(), 2u); // clusters 2 .. 301: one report, at 256
    EXPECT_TRUE(clusters.progress.texts()[1].starts_with("Cluster raw scanning... found "));

    test_tools::DeepScanFixture late(builder);
    late.clock.advance(std::chrono::seconds(600));
    scan_raw_clusters(late.state);
    EXPECT_EQ(late.progress.texts().back(), "Cluster scan timeout");
    EXPECT_TRUE(late.state.items().empty());
}

TEST(ExfatDriverPasses, DirectoryPassesReportPerDirectory)
{
    auto builder = small_tree();
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state);
    rebuild_directory_tree(fixture.state);
    fixture.progress.messages.clear();
    scan_known_directory_residues(fixture.state, { fixture.state.deadlines.final_deadline, 0.66, 0.06, 0.72 });
    ASSERT_EQ(fixture.progress.messages.size(), 1u);
    EXPECT_TRUE(fixture.progress.messages[0].text.starts_with("Directory residue scan 1/2... found "));

    fixture.progress.messages.clear();
    scan_known_directory_slack(fixture.state);
    const auto texts = fixture.progress.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "目录 slack UTF-16/stream 扫描…");
    // 0.72, then 0.72 + 0.26 / 2 handed to the progress rule.
    EXPECT_DOUBLE_EQ(fixture.progress.messages[1].fraction, deep_scan_fraction(0.72, 0, 600));
    EXPECT_DOUBLE_EQ(fixture.progress.messages[2].fraction, deep_scan_fraction(0.85, 0, 600));

    test_tools::DeepScanFixture late(builder);
    walk_root_directory(late.state);
    late.clock.advance(std::chrono::seconds(600));
    late.progress.messages.clear();
    scan_known_directory_residues(late.state, { late.state.deadlines.main_deadline, 0.52, 0.08, 0.60 });
    EXPECT_EQ(late.progress.texts(), (std::vector<std::string> { "Directory residue scan timeout" }));
    late.progress.messages.clear();
    scan_known_directory_slack(late.state);
    EXPECT_EQ(late.progress.texts().size(), 1u); // the start message alone: the deadline ends it silently
}

} // namespace
} // namespace quillmar::exfat
