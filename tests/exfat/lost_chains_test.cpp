/*
 * Checks two passes that recover data no directory entry owns. The lost chain scan reports unowned
 * clusters and FAT chains, and the bitmap cross-check follows chains whose first cluster is marked
 * free. Both need the root directory walked first to know which clusters belong to live files. The
 * volumes are built with hand-set FAT links, and each variant gets its own scan state, so no pass
 * sees the finds of an earlier one.
 */
#include "exfat/lost_chains.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exfat/driver_passes.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

constexpr std::uint32_t end_of_chain = 0xFFFFFFFF;

void fill(ExfatImageBuilder& builder, std::uint32_t cluster)
{
    // The cluster number serves as the fill byte; it is not zero for the clusters used here, so
    // none of them looks blank.
    builder.write_in_cluster(cluster, 0, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(cluster)));
}

ExfatImageBuilder lost_volume()
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "live.txt", "live data"); // cluster 5
    for (std::uint32_t c : { 10u, 11u, 12u, 20u, 22u, 23u, 30u, 31u })
        fill(builder, c);
    builder.set_fat(10, 11);
    builder.set_fat(11, 12);
    builder.set_fat(12, end_of_chain);
    builder.set_fat(22, 0xFFFFFFF7); // bad
    builder.set_fat(23, 5000); // names no cluster of the volume
    builder.set_fat(30, 31);
    builder.set_fat(31, 5); // runs into the live file
    return builder;
}

std::vector<std::string> summary(const std::vector<ExfatFoundItem>& items)
{
    std::vector<std::string> out;
    for (const ExfatFoundItem& item : items) {
        if (item.status == ExfatItemStatus::Lost)
            out.push_back(item.path + " " + std::to_string(item.size));
    }
    return out;
}

TEST(ExfatLostChains, ClustersAndChainsNoEntryOwns)
{
    auto builder = lost_volume();
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state); // the live file, the bitmap and the up-case table are known
    scan_lost_chains(fixture.state, fixture.state.deadlines.final_deadline);
    // 10 .. 12 make one item of 3 * 512 bytes. 20 has no link and 23 a useless one, so each stands
    // alone. The bad cluster 22 gives nothing, and neither do 30 and 31, whose chain runs into the
    // live file.
    EXPECT_EQ(summary(fixture.state.items()),
        (std::vector<std::string> {
            "X:\\RECOVER_00000010.dat 1536", "X:\\RECOVER_00000020.dat 512", "X:\\RECOVER_00000023.dat 512" }))
        << test_tools::describe(fixture.state.items());
    for (std::uint32_t c : { 10u, 11u, 12u, 20u, 23u })
        EXPECT_TRUE(fixture.state.dir.dir_cluster_set.contains(c)) << c;
    const auto* chain = test_tools::find_item(fixture.state.items(), "X:\\RECOVER_00000010.dat");
    ASSERT_NE(chain, nullptr);
    // The clusters lie side by side, yet they were joined along the FAT, and the item is marked
    // so.
    EXPECT_FALSE(chain->no_fat_chain);
    EXPECT_FALSE(chain->named);
    EXPECT_TRUE(chain->nameless);

    // Recovered chains are placed in the volume's root, which is outside this folder, so nothing
    // is reported.
    test_tools::DeepScanFixture scoped(builder, false, "X:\\Docs");
    walk_root_directory(scoped.state);
    scan_lost_chains(scoped.state, scoped.state.deadlines.final_deadline);
    EXPECT_TRUE(summary(scoped.state.items()).empty());

    test_tools::DeepScanFixture late(builder);
    // A deadline equal to the present moment already counts as passed.
    scan_lost_chains(late.state, late.clock.now());
    EXPECT_TRUE(late.state.items().empty());
    EXPECT_EQ(late.progress.texts(), (std::vector<std::string> { "Lost file chain search timeout" }));
}

TEST(ExfatLostChains, CrossCheckFollowsChainsTheBitmapCallsFree)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    const auto live = builder.add_file(builder.root_cluster(), "live.bin", std::string(1024, 'l'), { false, false });
    for (std::uint32_t c : { 20u, 21u, 40u, 41u, 45u, 50u, 51u, 60u, 61u, 70u, 71u })
        fill(builder, c);
    builder.set_fat(40, 20);
    builder.set_fat(20, 21);
    builder.set_fat(21, end_of_chain);
    builder.set_fat(50, 51);
    builder.set_fat(51, end_of_chain);
    builder.set_fat(60, 61);
    builder.set_fat(61, end_of_chain);
    for (std::uint32_t c : { 20u, 21u, 51u, 61u })
        builder.set_bitmap_bit(c, true); // the chains' rests are in use; only their heads were freed
    builder.set_fat(45, end_of_chain); // free and last of its chain: links nothing
    builder.set_fat(70, 71);
    builder.set_fat(71, live.first_cluster); // a stale link into a file that lives on
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state);
    // A copy of its own, because the two later fixtures are checked against the same bitmap.
    const std::vector<std::uint8_t> bitmap = *fixture.state.bitmap;
    ASSERT_TRUE(crosscheck_exfat_bitmap(fixture.state, bitmap, fixture.state.deadlines.final_deadline).has_value());
    // A free cluster starts a chain only if its FAT entry links to another, so 41 and 45 give
    // nothing. 40 leads on to 20 and 21, hence 1536 bytes. The chain of 70 is cut before the live
    // file and keeps 70 and 71, where the lost chain scan drops such a chain whole.
    EXPECT_EQ(summary(fixture.state.items()),
        (std::vector<std::string> { "X:\\BITMAP_00000040.dat 1536", "X:\\BITMAP_00000050.dat 1024",
            "X:\\BITMAP_00000060.dat 1024", "X:\\BITMAP_00000070.dat 1024" }));

    test_tools::DeepScanFixture full(builder);
    walk_root_directory(full.state);
    for (int i = 0; i < 32767; ++i)
        full.state.items().push_back(test_tools::found_item(fmt::format("X:\\f{}.txt", i), 80, 10));
    ASSERT_TRUE(crosscheck_exfat_bitmap(full.state, bitmap, full.state.deadlines.final_deadline).has_value());
    // The 32767 items leave room for one more: after the first chain the pass stops at 32768 and
    // still reports success.
    EXPECT_EQ(full.state.items().size(), 32768u);
    EXPECT_EQ(full.state.items().back().name, "BITMAP_00000040.dat");

    test_tools::DeepScanFixture scoped(builder, false, "X:\\Docs");
    ASSERT_TRUE(crosscheck_exfat_bitmap(scoped.state, bitmap, scoped.state.deadlines.final_deadline).has_value());
    EXPECT_TRUE(scoped.state.items().empty());
}

} // namespace
} // namespace quillmar::exfat
