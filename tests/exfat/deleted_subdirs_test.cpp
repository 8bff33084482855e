/*
 * Checks how deleted items on an exFAT volume are put back under folders judged by their first
 * cluster number. The tests build item lists by hand with two small helpers and pass them to the
 * repair, the claim check and the anchor search. The first two change the list in place, so a test
 * works on its own list and looks at what is left in it.
 */
#include "exfat/deleted_subdirs.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

ExfatFoundItem folder(std::string path, std::uint32_t cluster)
{
    return test_tools::found_item(std::move(path), cluster, 0, ExfatItemStatus::Del, true);
}

ExfatFoundItem file(std::string path, std::uint32_t cluster, std::uint64_t size = 5000)
{
    return test_tools::found_item(std::move(path), cluster, size);
}

// The tree repair on a volume whose clusters are all zero: nothing read from disk, only the rules by cluster.
TEST(ExfatDeletedSubdirs, RepairsByClusterOrder)
{
    ExfatImageBuilder builder({ .cluster_count = 1000 });
    test_tools::BuiltExfatVolume volume(builder);
    struct Row {
        const char* name;
        std::vector<ExfatFoundItem> items;
        std::vector<std::string> repaired;
    };
    // The folder with the nearest lower cluster takes the item. Under A at 100, f250 lies above S1
    // at 200 and below S2 at 300, so it goes to S1; f350 goes to S2, and f150 lies below both and
    // stays in A.
    const Row rows[] = {
        // B is itself a root child near A: it moves below A, and f.txt follows it there.
        { "the nearest anchor below", { folder("X:\\A", 100), folder("X:\\B", 110), file("X:\\f.txt", 120) },
            { "X:\\A", "X:\\A\\B", "X:\\A\\B\\f.txt" } },
        { "an anchor further away", { folder("X:\\A", 100), file("X:\\f.txt", 120) }, { "X:\\A", "X:\\A\\f.txt" } },
        { "nothing below the file", { folder("X:\\A", 100), file("X:\\f.txt", 90) }, { "X:\\A", "X:\\f.txt" } },
        { "subfolders divide the anchor's children",
            { folder("X:\\A", 100), folder("X:\\A\\S1", 200), folder("X:\\A\\S2", 300), file("X:\\A\\f250", 250),
                file("X:\\A\\f350", 350), file("X:\\A\\f150", 150) },
            { "X:\\A", "X:\\A\\S1", "X:\\A\\S2", "X:\\A\\S1\\f250", "X:\\A\\S2\\f350", "X:\\A\\f150" } },
        { "a moved folder takes its content along",
            { folder("X:\\Old", 125), folder("X:\\Sub", 130), file("X:\\Sub\\deep.bin", 131),
                folder("X:\\Sub\\Deeper", 134), file("X:\\Sub\\Deeper\\last.txt", 135) },
            { "X:\\Old", "X:\\Old\\Sub", "X:\\Old\\Sub\\deep.bin", "X:\\Old\\Sub\\Deeper",
                "X:\\Old\\Sub\\Deeper\\last.txt" } },
        { "the lost folder is rebased first",
            { folder("X:\\Old", 125), folder("X:\\Lost Files\\Sub", 130), file("X:\\Lost Files\\Sub\\deep.bin", 131) },
            { "X:\\Old", "X:\\Old\\Sub", "X:\\Old\\Sub\\deep.bin" } },
        { "files do not divide a folder's children",
            { folder("X:\\Old", 125), file("X:\\notes.txt", 126), file("X:\\photo.jpg", 127) },
            { "X:\\Old", "X:\\Old\\notes.txt", "X:\\Old\\photo.jpg" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto items = row.items;
        scan_exfat_subdirs_deep(volume.geometry, volume.reader, items, "X:\\", false);
        // Paths are compared in list order, so the repair may rewrite an item but must not move or
        // drop it.
        EXPECT_EQ(test_tools::item_paths(items), row.repaired);
    }
}

TEST(ExfatDeletedSubdirs, SmallFilesClaimFolderClusters)
{
    ExfatGeometry geometry;
    geometry.cluster_size = 4096;
    struct Row {
        const char* name;
        ExfatFoundItem claimant;
        bool folder_stays;
    };
    // A claim needs a size above zero and below the cluster size: 100 bytes at cluster 77 remove
    // the folder, 4096 and 0 do not. Cluster 1 lies before the cluster heap, whose numbering
    // starts at 2.
    const Row rows[] = {
        { "a file of 100 bytes", file("X:\\a", 77, 100), false },
        { "a file of a whole cluster", file("X:\\a", 77, 4096), true },
        { "an empty file", file("X:\\a", 77, 0), true },
        { "a file at cluster 1", file("X:\\a", 1, 100), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ExfatFoundItem> items { folder("X:\\F", row.claimant.first_cluster), row.claimant };
        drop_folders_claimed_by_small_files(geometry, items);
        EXPECT_EQ(items.size(), row.folder_stays ? 2u : 1u);
    }
}

TEST(ExfatDeletedSubdirs, Anchors)
{
    // The list is not in cluster order, yet the named anchors come back sorted by it, C at 200
    // before B at 300. Without names the three root folders count. When no name matches, the
    // lowest root folder stands in: A at 100, since In at 50 is nested and f at 10 is a file.
    const std::vector<ExfatFoundItem> items { folder("X:\\B", 300), folder("X:\\A", 100), folder("X:\\A\\In", 50),
        file("X:\\f", 10), folder("X:\\C", 200) };
    const auto named = collect_anchor_folders(items, "X:\\", { "B", "C" });
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].path, "X:\\C");
    EXPECT_EQ(named[1].path, "X:\\B");
    const auto all = collect_anchor_folders(items, "X:\\", {});
    EXPECT_EQ(all.size(), 3u);
    const auto lowest = collect_anchor_folders(items, "X:\\", { "NOTHING" });
    ASSERT_EQ(lowest.size(), 1u);
    EXPECT_EQ(lowest[0].path, "X:\\A");
}

} // namespace
} // namespace quillmar::exfat
