/*
 * Checks how deleted folders already in the item list are opened and their contents added to it.
 * The tests that expand build the same small deleted tree, run walk_root_directory first so that
 * the top folder is found, and then call expand_deleted_folders on the same state. They cover
 * nested folders, an expired deadline and a path that is too deep. The last test checks on its own
 * the rule that matches a path against named root folders.
 */
#include "exfat/folder_expansion.h"

#include <gtest/gtest.h>

#include "exfat/driver_passes.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// X:\Old deleted with its files, a deleted subfolder and one below that.
ExfatImageBuilder deleted_tree()
{
    ExfatImageBuilder builder({ .cluster_count = 400 });
    const auto old = builder.add_folder(builder.root_cluster(), "Old", 1);
    builder.add_file(old.first_cluster, "notes.txt", "some notes\n", { true, true });
    builder.add_file(old.first_cluster, "photo.jpg", std::string(700, 'p'), { true, true });
    const auto sub = builder.add_folder(old.first_cluster, "Sub", 1);
    builder.add_file(sub.first_cluster, "deep.bin", std::string(1200, 'd'), { true, true });
    const auto deeper = builder.add_folder(sub.first_cluster, "Deeper", 1);
    builder.add_file(deeper.first_cluster, "last.txt", "the last one\n", { true, true });
    builder.delete_entry(deeper);
    builder.delete_entry(sub);
    builder.delete_entry(old);
    return builder;
}

TEST(ExfatFolderExpansion, WalksDeletedFoldersAndWhatTheyHold)
{
    auto builder = deleted_tree();
    test_tools::DeepScanFixture fixture(builder);
    walk_root_directory(fixture.state);
    ASSERT_NE(test_tools::find_item(fixture.state.items(), "X:\\Old"), nullptr);
    expand_deleted_folders(fixture.state, false, fixture.state.deadlines.main_deadline);
    const auto& items = fixture.state.items();
    // One call has to reach all of these, including last.txt three folders down, so folders found
    // during the expansion must be expanded in turn.
    for (const char* path : { "X:\\Old\\notes.txt", "X:\\Old\\photo.jpg", "X:\\Old\\Sub", "X:\\Old\\Sub\\deep.bin",
             "X:\\Old\\Sub\\Deeper", "X:\\Old\\Sub\\Deeper\\last.txt" }) {
        const auto* item = test_tools::find_item(items, path);
        ASSERT_NE(item, nullptr) << path << "\n" << test_tools::describe(items);
        EXPECT_EQ(item->status, ExfatItemStatus::Del);
    }
    EXPECT_EQ(test_tools::find_item(items, "X:\\Old\\Sub\\deep.bin")->size, 1200u);
}

TEST(ExfatFolderExpansion, DeadlinesAndDepth)
{
    auto builder = deleted_tree();
    test_tools::DeepScanFixture late(builder);
    walk_root_directory(late.state);
    std::size_t const found = late.state.items().size();
    // Pads the list beyond the cap with copies of one item, so that trimming shows even though the
    // deadline passed in is the current time.
    late.state.items().resize(6000, late.state.items().front());
    expand_deleted_folders(late.state, false, late.clock.now());
    EXPECT_EQ(late.state.items().size(), 5000u); // only the cap, nothing walked
    EXPECT_GT(found, 0u);

    test_tools::DeepScanFixture deep(builder);
    walk_root_directory(deep.state);
    std::string path = "X:\\";
    for (int i = 0; i < 46; ++i)
        path += "d\\";
    // Only the path is changed; the item still points at the real folder, whose contents the first
    // test does find. With the normal deadline in force, an unchanged count therefore comes from
    // the depth of the path.
    for (ExfatFoundItem& item : deep.state.items()) {
        if (item.is_dir)
            item.path = path + "Old"; // 49 components
    }
    std::size_t const before = deep.state.items().size();
    expand_deleted_folders(deep.state, false, deep.state.deadlines.main_deadline);
    EXPECT_EQ(deep.state.items().size(), before);
}

TEST(ExfatFolderExpansion, NamedRootFolders)
{
    const ExfatNameSet names { "PHOTOS" };
    struct Row {
        const char* path;
        const ExfatNameSet* names;
        bool expected;
    };
    const ExfatNameSet none;
    // The root itself matches even with no names. Below it, just the first level counts and case
    // is ignored: Photos and photos both match PHOTOS, but Photos\2019 does not.
    const Row rows[] = {
        { "X:\\", &none, true },
        { "X:\\Photos", &names, true },
        { "X:\\photos", &names, true },
        { "X:\\Photos\\2019", &names, false },
        { "X:\\Other", &names, false },
        { "X:\\Photos", &none, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(folder_at_named_root(row.path, "X:\\", *row.names), row.expected);
    }
}

} // namespace
} // namespace quillmar::exfat
