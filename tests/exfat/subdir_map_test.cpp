/*
 * Tests the map from a first cluster and a name to a path, and the ways the scan uses it. Entries
 * come in by insert or by reading entry sets from a cluster's bytes; they are then used to correct
 * the paths of found items or to add folders that the item list lacks. The rules under test are
 * which offer wins, which clusters are admitted, and when an item's own path is left alone.
 */
#include "exfat/subdir_map.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

TEST(ExfatSubdirMap, KeepsTheDeepestOfferFirstAmongEquals)
{
    struct Row {
        const char* name;
        std::vector<std::string> offers;
        std::string kept;
    };
    const Row rows[] = {
        { "deeper first", { "X:\\A\\B\\C.TXT", "X:\\A\\C.TXT" }, "X:\\A\\B\\C.TXT" },
        { "deeper last", { "X:\\A\\C.TXT", "X:\\A\\B\\C.TXT" }, "X:\\A\\B\\C.TXT" },
        { "equally deep", { "X:\\A\\C.TXT", "X:\\B\\C.TXT" }, "X:\\A\\C.TXT" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SubdirMap map;
        // The offers share cluster 40 and one name, so they compete for a single entry. Only a
        // strictly deeper path replaces the one held: C.TXT below A\B wins in either order, while
        // between A and B, equally deep, the first stays. The entry is stored and found under the
        // upper-case name.
        for (const std::string& offer : row.offers)
            map.insert(40, "c.txt", offer, false);
        ASSERT_EQ(map.entries().size(), 1u);
        EXPECT_EQ(*map.find(40, "C.TXT"), row.kept);
        EXPECT_EQ(map.entries()[0].upper_name, "C.TXT");
    }
    SubdirMap order;
    for (std::uint32_t c : { 90u, 20u, 50u })
        order.insert(c, "n", "X:\\n", true);
    EXPECT_EQ(order.entries()[0].first_cluster, 90u); // insertion order
    EXPECT_EQ(order.find(20, "x"), nullptr);
}

TEST(ExfatSubdirMap, RegistersSetsAboveTheBound)
{
    std::vector<std::uint8_t> buffer;
    for (auto [name, cluster] :
        { std::pair { "low.txt", 40u }, std::pair { "high.txt", 41u }, std::pair { "one.txt", 1u } }) {
        const auto set = ExfatImageBuilder::entry_set(name, cluster, 10, false, true, true);
        buffer.insert(buffer.end(), set.begin(), set.end());
    }
    SubdirMap map;
    // The bound is exclusive: with 40, the set at cluster 40 is left out and the one at 41 goes
    // in.
    register_subdirs_in_cluster(buffer, "X:\\F", 40, map);
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.entries()[0].path, "X:\\F\\high.txt");
    SubdirMap unbounded;
    register_subdirs_in_cluster(buffer, "X:\\F", 0, unbounded);
    EXPECT_EQ(unbounded.entries().size(), 2u); // a bound of 0 counts as 1: cluster 1 stays out
}

TEST(ExfatSubdirMap, MovesItemsToShallowerOrSanerPaths)
{
    SubdirMap map;
    map.insert(10, "a.txt", "X:\\Old\\a.txt", false);
    map.insert(11, "b.txt", "X:\\Old\\b.txt", false);
    map.insert(12, "c.txt", "X:\\Old\\c.txt", false);
    map.insert(13, "d.txt", "X:\\Deep\\a\\a\\b\\b\\d.txt", false);
    struct Row {
        const char* name;
        std::uint32_t cluster;
        std::string item_name;
        std::string path;
        std::string moved_to;
    };
    // Depth decides the first two rows: six components (X:, \, Old, Sub, Deeper, a.txt) against
    // the map's four move the item, three against four leave it. The last row shares only its name
    // with a map entry; its cluster 99 has none, so the path stays.
    const Row rows[] = {
        { "deeper than the map", 10, "a.txt", "X:\\Old\\Sub\\Deeper\\a.txt", "X:\\Old\\a.txt" },
        { "shallower than the map", 11, "b.txt", "X:\\b.txt", "X:\\b.txt" },
        { "an implausible path", 12, "C.TXT", "X:\\a\\a\\b\\b\\c.txt", "X:\\Old\\c.txt" },
        { "an implausible map path", 13, "d.txt", "X:\\x\\y\\z\\w\\d.txt", "X:\\x\\y\\z\\w\\d.txt" },
        { "another cluster", 99, "a.txt", "X:\\Q\\R\\S\\a.txt", "X:\\Q\\R\\S\\a.txt" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ExfatFoundItem> items(1);
        items[0].first_cluster = row.cluster;
        items[0].name = row.item_name;
        items[0].path = row.path;
        apply_subdir_map_paths(items, map);
        EXPECT_EQ(items[0].path, row.moved_to);
    }
}

TEST(ExfatSubdirMap, AddsFoldersTheListLacks)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    test_tools::BuiltExfatVolume volume(builder);
    SubdirMap map;
    map.insert(100, "Zero", "X:\\Old\\Zero", true); // an all-zero cluster starts like a directory of one cluster
    map.insert(101, "listed", "X:\\Old\\listed", true);
    map.insert(102, "", "X:\\Old", true); // no name
    map.insert(1, "low", "X:\\Old\\low", true); // no cluster of the heap
    std::vector<ExfatFoundItem> items(1);
    items[0].path = "X:\\Old\\LISTED";
    items[0].name = "LISTED";
    items[0].first_cluster = 101;
    items[0].is_dir = true;
    // Of the four entries only Zero becomes an item. The entry at 101 is already listed under the
    // same cluster and a path that differs only in case. The new item takes its path as inserted
    // but its name from the upper-case key, and its size is one cluster.
    add_subdir_folder_items(volume.geometry, volume.reader, items, map);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].path, "X:\\Old\\Zero");
    EXPECT_EQ(items[1].name, "ZERO");
    EXPECT_EQ(items[1].size, volume.geometry.cluster_size);
    EXPECT_TRUE(items[1].is_dir);
    EXPECT_TRUE(items[1].named);
}

} // namespace
} // namespace quillmar::exfat
