/*
 * Runs select_final_exfat_items over hand-made item lists and checks which survive, in what order
 * and under which path. The first test puts rows that compete for the same clusters, paths and
 * names into a single list, since whether a row stays often depends on the others. The image
 * supplies only geometry and cluster contents; live runs, live sets and known directories are
 * handed in through the selection context. The second test floods the list with made-up names to
 * show that the size limit is applied to what is left after filtering.
 */
#include "exfat/final_selection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// Takes named before is_dir, the reverse of found_item, so the two bools are swapped in the call.
// Both are plain bools and a mix-up would still compile.
ExfatFoundItem item(std::string path, std::uint32_t cluster, std::uint64_t size, ExfatItemStatus status,
    bool named = true, bool is_dir = false)
{
    return test_tools::found_item(std::move(path), cluster, size, status, is_dir, named);
}

ExfatFoundItem contiguous(ExfatFoundItem item)
{
    item.no_fat_chain = true;
    return item;
}

TEST(ExfatFinalSelection, EachFileOnceAndNothingThatIsNotAFile)
{
    // Only cluster 60 is in the directories set, so the row at cluster 200 can be dropped only by
    // reading the cluster and recognising directory entries in it.
    ExfatImageBuilder builder({ .cluster_count = 400 });
    // Cluster 200 holds a directory's entries, though no folder of the list names it.
    builder.write_in_cluster(200, 0, ExfatImageBuilder::entry_set("inside.txt", 210, 10, false, true, true));
    test_tools::BuiltExfatVolume volume(builder);
    ExfatClusterRuns live;
    live.add(ExfatClusterRun { 50, 4 }); // a live file's data: 50 .. 53
    const std::unordered_set<std::uint32_t> directories { 60 };
    // Keyed by first cluster, with the size and folder flag of the live entry. A deleted item goes
    // when these agree: 190 with size 40 is dropped, while 192 stays because the live size is 999
    // and the item has 40.
    const ExfatLiveSets live_sets { { 190, { 40, false } }, { 192, { 999, false } }, { 194, { 4096, true } } };
    const ExfatSelectionContext context { { volume.geometry, ExfatLiveClusters(live, std::nullopt), live_sets },
        volume.reader, "X:\\", directories };
    using S = ExfatItemStatus;
    struct Row {
        const char* why;
        ExfatFoundItem item;
        bool kept;
    };
    // Clusters are 512 bytes, so a.txt with 700 bytes covers 100 and 101 and removes the lost
    // chain at 101. Five contiguous clusters from 46 reach 50, the first live one, while five from
    // 40 end at 44. The nameless stream at 130 comes before c.dat and still loses to it, so a real
    // name wins whatever the list order.
    const Row rows[] = {
        { "a deleted file", item("X:\\Docs\\a.txt", 100, 700, S::Del), true },
        { "the same again", item("X:\\Docs\\a.txt", 100, 700, S::Coil), false },
        { "another reading at its path", item("X:\\Docs\\a.txt", 140, 900, S::Coil), false },
        { "a deleted file outside the heap", item("X:\\Docs\\b.txt", 1, 700, S::Del), false },
        { "a lost chain", item("X:\\RECOVER_00000120.dat", 120, 1024, S::Lost, false), true },
        { "its content inferred", item("X:\\Lost Files\\Inferred Recovery\\COIL_00000121.bin", 121, 512, S::Coil),
            false },
        { "inside the deleted file's data", item("X:\\RECOVER_00000101.dat", 101, 512, S::Lost, false), false },
        { "a live file's data", item("X:\\COIL_00000050.bin", 50, 512, S::Coil), false },
        { "a lost chain inside it", item("X:\\RECOVER_00000052.dat", 52, 1024, S::Lost, false), false },
        { "contiguous data running into it", contiguous(item("X:\\COIL_00000046.bin", 46, 5 * 512, S::Coil)), false },
        { "contiguous data ending before it", contiguous(item("X:\\COIL_00000040.bin", 40, 5 * 512, S::Coil)), true },
        { "a stream beside a real name", item("X:\\STREAM_00000130_NC", 130, 512, S::Coil, false), false },
        { "the real name", item("X:\\Old\\c.dat", 130, 512, S::Coil), true },
        { "a known directory's cluster", item("X:\\d.txt", 60, 10, S::Del), false },
        { "a cluster of entries", item("X:\\e.txt", 200, 10, S::Del), false },
        { "a folder at a directory cluster", item("X:\\Folder", 60, 512, S::Del, true, true), true },
        { "a root copy of a deeper file", item("X:\\Lost Files\\a.txt", 100, 700, S::Del), false },
        { "a root file found nowhere else", item("X:\\Lost Files\\f.txt", 150, 10, S::Del), true },
        { "a broken stream with no name", item("X:\\Docs\\STREAM_00000160", 160, 10, S::Broken, false), true },
        { "a size past 256 MiB", item("X:\\RECOVER_00000170.dat", 170, 300ull << 20, S::Lost, false), false },
        { "a live file's old set", item("X:\\Docs\\old name.txt", 190, 40, S::Del), false },
        { "a deleted file whose cluster a new file took", item("X:\\Docs\\g.txt", 192, 40, S::Del), true },
        { "a live folder's old set", item("X:\\Old Folder", 194, 4096, S::Del, true, true), false },
        { "a long name seen whole", item("X:\\Docs\\a name that needs two entries.txt", 180, 50, S::Del), true },
        { "the same name cut short", item("X:\\a name that nee", 180, 50, S::Del), false },
    };
    std::vector<ExfatFoundItem> items;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        items.push_back(row.item);
        // A file kept from the Lost Files folder is expected directly under the root. Paths are
        // gathered in row order, so the comparison also fixes the order of the result.
        if (row.kept)
            expected.push_back(row.item.path == "X:\\Lost Files\\f.txt" ? "X:\\f.txt" : row.item.path);
    }
    select_final_exfat_items(items, context);
    EXPECT_EQ(test_tools::item_paths(items), expected);
}

// What the selection drops leaves room under the cap: deleted files listed after 5000 made-up names all stay.
TEST(ExfatFinalSelection, TheCapComesLast)
{
    ExfatImageBuilder builder({ .cluster_count = 400 });
    test_tools::BuiltExfatVolume volume(builder);
    const std::unordered_set<std::uint32_t> none;
    const ExfatClusterRuns no_runs;
    const ExfatLiveSets no_live;
    std::vector<ExfatFoundItem> items;
    // The names cycle through clusters 2 to 391, so i = 0 and i = 390 share cluster 2 and a name
    // but differ in size, 10 against 400. These clusters include those of the real files and of
    // the lost chain added below, which must survive all the same.
    for (std::uint32_t i = 0; i < 5000; ++i)
        items.push_back(
            item(fmt::format("X:\\Deleted_{:08}", 2 + i % 390), 2 + i % 390, 10 + i, ExfatItemStatus::Del, false));
    for (std::uint32_t i = 0; i < 10; ++i)
        items.push_back(item("X:\\f" + std::to_string(i) + ".txt", 100 + i, 10, ExfatItemStatus::Del));
    items.push_back(item("X:\\RECOVER_00000300.dat", 300, 512, ExfatItemStatus::Lost, false));
    select_final_exfat_items(
        items, { { volume.geometry, ExfatLiveClusters(no_runs, std::nullopt), no_live }, volume.reader, "X:\\", none });
    ASSERT_EQ(items.size(), 11u) << test_tools::describe(items);
    EXPECT_EQ(items.front().path, "X:\\f0.txt");
    EXPECT_EQ(items.back().status, ExfatItemStatus::Lost);
}

} // namespace
} // namespace quillmar::exfat
