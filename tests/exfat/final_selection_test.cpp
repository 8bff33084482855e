#include "exfat/final_selection.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

ExfatFoundItem item(std::string path, std::uint32_t cluster, std::uint64_t size, ExfatItemStatus status,
    bool named = true, bool is_dir = false)
{
    return test_tools::found_item(std::move(path), cluster, size, status, is_dir, named);
}

TEST(ExfatFinalSelection, EachFileOnceAndNothingThatIsNotAFile)
{
    ExfatImageBuilder builder({ .cluster_count = 400 });
    // Cluster 200 holds a directory's entries, though no folder of the list names it.
    builder.write_in_cluster(200, 0, ExfatImageBuilder::entry_set("inside.txt", 210, 10, false, true, true));
    test_tools::BuiltExfatVolume volume(builder);
    const std::unordered_set<std::uint32_t> live { 50 };
    const std::unordered_set<std::uint32_t> directories { 60 };
    const ExfatSelectionContext context { volume.geometry, volume.reader, "X:\\", live, directories };
    using S = ExfatItemStatus;
    struct Row {
        const char* why;
        ExfatFoundItem item;
        bool kept;
    };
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
        { "a stream beside a real name", item("X:\\STREAM_00000130_NC", 130, 512, S::Coil, false), false },
        { "the real name", item("X:\\Old\\c.dat", 130, 512, S::Coil), true },
        { "a known directory's cluster", item("X:\\d.txt", 60, 10, S::Del), false },
        { "a cluster of entries", item("X:\\e.txt", 200, 10, S::Del), false },
        { "a folder at a directory cluster", item("X:\\Folder", 60, 512, S::Del, true, true), true },
        { "a root copy of a deeper file", item("X:\\Lost Files\\a.txt", 100, 700, S::Del), false },
        { "a root file found nowhere else", item("X:\\Lost Files\\f.txt", 150, 10, S::Del), true },
        { "a broken stream with no name", item("X:\\Docs\\STREAM_00000160", 160, 10, S::Broken, false), true },
        { "a size past 256 MiB", item("X:\\RECOVER_00000170.dat", 170, 300ull << 20, S::Lost, false), false },
    };
    std::vector<ExfatFoundItem> items;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        items.push_back(row.item);
        if (row.kept)
            expected.push_back(row.item.path == "X:\\Lost Files\\f.txt" ? "X:\\f.txt" : row.item.path);
    }
    select_final_exfat_items(items, context);
    EXPECT_EQ(test_tools::item_paths(items), expected);
}

TEST(ExfatFinalSelection, TheCapComesFirst)
{
    ExfatImageBuilder builder({ .cluster_count = 400 });
    test_tools::BuiltExfatVolume volume(builder);
    const std::unordered_set<std::uint32_t> none;
    std::vector<ExfatFoundItem> items;
    for (std::uint32_t i = 0; i < 5000; ++i)
        items.push_back(item("X:\\f" + std::to_string(i) + ".txt", 2 + i % 390, 10, ExfatItemStatus::Del));
    items.push_back(item("X:\\RECOVER_00000399.dat", 399, 512, ExfatItemStatus::Lost, false));
    select_final_exfat_items(items, { volume.geometry, volume.reader, "X:\\", none, none });
    EXPECT_EQ(items.back().status, ExfatItemStatus::Del);
}

} // namespace
} // namespace quillmar::exfat
