// Tree views, child listings and the nested folder tree with its two count regimes.
#include "index/tree_views.h"

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace quillmar::index {
namespace {

using foundation::FolderEntryView;
using foundation::TreeNodeView;
using testing::IndexFixture;

// Checks what readers get from an index: single rows, sorted child listings, and the nested folder
// tree. Small indexes are built through a shared fixture or by direct index calls, the latter
// where the order of creation matters or where links must form a loop. The file tree is tested on
// both sides of 8000 nodes, since the size decides which nodes are sent and how deletions are
// counted. Very deep chains and very wide folders then show that walks neither recurse nor change
// their answer with size.
std::vector<std::string> names_of(const std::vector<TreeNodeView>& rows)
{
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.name);
    return names;
}

// The pointer leads into the given vector, so it holds only while that vector lives unchanged.
// Null means that no entry has the name; of several with one name the first is taken.
const FolderEntryView* child_named(const std::vector<FolderEntryView>& entries, std::string_view name)
{
    for (const auto& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

TEST(TreeViews, ChildListingsSortFoldersFirstInByteOrder)
{
    IndexFixture fixture;
    const std::uint32_t dir = fixture.folder("/dir");
    fixture.file("/dir/b");
    fixture.file("/dir/A", { .size = 3 });
    fixture.folder("/dir/c");
    fixture.folder("/dir/docs#inode=5");
    const TaskIndex& index = fixture.index();

    // Folders come before files, and each group is sorted by byte value: A is 0x41 and b is 0x62,
    // so the capital letter goes first. A folder keeps an inode suffix in its name.
    EXPECT_EQ(
        names_of(list_child_nodes(index, "task", dir)), (std::vector<std::string> { "c", "docs#inode=5", "A", "b" }));
    const auto folders = list_child_folders(index, "task", dir);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "c");
    EXPECT_EQ(folders[1].name, "docs#inode=5");
    EXPECT_TRUE(folders[0].is_directory);
    EXPECT_EQ(folders[0].category, std::nullopt);
    EXPECT_TRUE(folders[0].children.empty());

    // No parent, 0 and 2^32 all ask for the top level. The last has only zeros in its low 32 bits
    // and lists just as 0 does.
    for (const std::optional<std::int64_t> top : { std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
             std::optional<std::int64_t>(std::int64_t { 1 } << 32) }) {
        const auto rows = list_child_nodes(index, "task", top);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "Scan Results");
        EXPECT_EQ(rows[0].tree_path, "/");
        EXPECT_EQ(rows[0].parent_id, std::nullopt);
    }
    // A parent that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_child_nodes(index, "task", -1).empty());
    EXPECT_TRUE(list_child_nodes(index, "task", 9999).empty());

    // Finding a node by path takes two steps: the pool turns the text into an offset, and the
    // index maps that offset to a node id.
    const auto view = tree_node_view(index, "task", *index.node_at_path(*index.pool().find("/dir/A")));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parent_id, dir);
    EXPECT_EQ(view->size, 3);
    EXPECT_EQ(view->category, "other");
    EXPECT_FALSE(view->has_deleted_children);
    // For a single row an unknown id gives no value at all, and 0 is no node even though a listing
    // accepts it as the top level.
    EXPECT_EQ(tree_node_view(index, "task", 0), std::nullopt);
    EXPECT_EQ(tree_node_view(index, "task", 9999), std::nullopt);
}

TEST(TreeViews, DeletedFilesBelowUncountedLevelsAreFound)
{
    IndexFixture fixture;
    const std::uint32_t root = fixture.folder("/");
    // Works on the index itself, because the order in which nodes and links appear is what this
    // test is about.
    TaskIndex& index = **fixture.store.find_task_index_mut("task");
    // /x/y is counted when its deleted file arrives; /x does not exist yet and so never gets a count.
    const std::uint32_t y = *index.ensure_dir_node(false, 0, "y", "/x/y");
    IndexItem file;
    file.has_parent = true;
    file.parent_id = y;
    file.name = "f.txt";
    file.path = "/x/y/f.txt";
    file.category = "other";
    file.deleted = true;
    ASSERT_TRUE(index.insert_index_path(file));
    const std::uint32_t x = *index.ensure_dir_node(true, root, "x", "/x");
    // The link is made after the file was counted. Counts are not carried up at this point, so x
    // has no entry in the count table although a deleted file lies two levels below it.
    index.add_child(true, x, y);
    ASSERT_EQ(index.deleted_counts().count(x), 0u);

    const auto view = tree_node_view(index, "task", x);
    // The flag and the count come from different places: the flag is found by looking below the
    // folder, while the count is the stored one and stays 0.
    EXPECT_TRUE(view->has_deleted_children);
    EXPECT_EQ(view->deleted_file_count, 0u);
    EXPECT_TRUE(has_deleted_files_below(index, root));
    // An id with no node behind it answers false.
    EXPECT_FALSE(has_deleted_files_below(index, y + 1000));
    // A child list that loops back does not hang the walk.
    const std::uint32_t loop = *index.ensure_dir_node(true, root, "loop", "/loop");
    const std::uint32_t inner = *index.ensure_dir_node(true, loop, "inner", "/loop/inner");
    // Closes the circle loop, inner, loop. With no deleted file in it, the search can end only by
    // noticing folders it has already visited.
    index.add_child(true, inner, loop);
    EXPECT_FALSE(has_deleted_files_below(index, loop));
}

// Holds one small tree for both count regimes: a folder /p with a deleted folder that holds a
// deleted file, an empty deleted folder, and a live file. Each test pads it to the node count it
// needs and then builds the tree. The framework makes a new object per test, so padding does not
// carry over.
class FileTreeRegimes : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.folder("/p");
        fixture.deleted_folder("/p/del");
        fixture.file("/p/del/f.txt", { .deleted = true });
        fixture.deleted_folder("/p/empty");
        fixture.file("/p/live.txt");
    }

    // Adds one folder and then one file per missing node, with the running node count in the name
    // to keep names distinct. The index must hold fewer nodes than asked for before the call. The
    // assertion ends only this helper, not the test that called it.
    void pad_to(std::size_t node_count)
    {
        fixture.folder("/pad");
        for (std::size_t i = fixture.index().nodes().size(); i < node_count; ++i)
            fixture.file("/pad/f" + std::to_string(i));
        ASSERT_EQ(fixture.index().nodes().size(), node_count);
    }

    std::vector<FolderEntryView> tree()
    {
        // A fatal assertion cannot be used in a function that returns a value. On failure the
        // empty vector goes back, and the caller's own size check then stops the test.
        auto result = build_file_tree(fixture.store, "task");
        EXPECT_TRUE(result);
        return result ? std::move(*result) : std::vector<FolderEntryView> {};
    }

    IndexFixture fixture;
};

TEST_F(FileTreeRegimes, UpTo8000NodesEveryNodeWithSubtreeCounts)
{
    // 8000 is the last size at which files are sent as well.
    pad_to(8000);
    const auto entries = tree();
    ASSERT_EQ(entries.size(), 1u);
    const FolderEntryView& root = entries[0];
    EXPECT_EQ(root.name, "Scan Results");
    const FolderEntryView* p = child_named(root.children, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->deleted_file_count, 3u); // del holds 2, the empty deleted folder 1
    EXPECT_TRUE(p->has_deleted_children);
    const FolderEntryView* del = child_named(p->children, "del");
    ASSERT_NE(del, nullptr);
    // A deleted folder counts itself: del is 1 and f.txt below it is 1, which gives 2. With 1 for
    // the empty folder, /p and the root come to 3.
    EXPECT_EQ(del->deleted_file_count, 2u);
    ASSERT_EQ(del->children.size(), 1u);
    EXPECT_EQ(del->children[0].name, "f.txt");
    EXPECT_EQ(del->children[0].category, "other");
    EXPECT_FALSE(del->children[0].is_directory);
    EXPECT_EQ(del->category, std::nullopt);
    const FolderEntryView* empty = child_named(p->children, "empty");
    EXPECT_EQ(empty->deleted_file_count, 1u);
    EXPECT_EQ(root.deleted_file_count, 3u);
    // Children in tree-path order: the folders and the live file of /p.
    std::vector<std::string> order;
    for (const auto& child : p->children)
        order.push_back(child.name);
    EXPECT_EQ(order, (std::vector<std::string> { "del", "empty", "live.txt" }));
    // The seven nodes that are not padding files are the root, /p, its two folders, its two files
    // and /pad itself.
    EXPECT_EQ(child_named(root.children, "pad")->children.size(), 8000u - 7u);
}

TEST_F(FileTreeRegimes, Above8000NodesFoldersOnlyWithDeletedFileCounts)
{
    // One node more switches to the other regime.
    pad_to(8001);
    const auto entries = tree();
    ASSERT_EQ(entries.size(), 1u);
    const FolderEntryView* p = child_named(entries[0].children, "p");
    ASSERT_NE(p, nullptr);
    // Here only deleted files count, so f.txt gives 1 where the smaller tree gave 3.
    EXPECT_EQ(p->deleted_file_count, 1u);
    const FolderEntryView* del = child_named(p->children, "del");
    EXPECT_EQ(del->deleted_file_count, 1u);
    EXPECT_TRUE(del->has_deleted_children);
    EXPECT_TRUE(del->children.empty());
    const FolderEntryView* empty = child_named(p->children, "empty");
    // A deleted folder without files counts 0 but still carries the flag, so a reader must not
    // take the flag to mean a count above 0.
    EXPECT_EQ(empty->deleted_file_count, 0u);
    EXPECT_TRUE(empty->has_deleted_children);
    EXPECT_EQ(p->children.size(), 2u); // the live file is not sent
    // The padding files are left out too, so /pad arrives with no children although it holds
    // thousands.
    EXPECT_TRUE(child_named(entries[0].children, "pad")->children.empty());
    EXPECT_FALSE(child_named(entries[0].children, "pad")->has_deleted_children);
}

TEST(FileTree, MissingTaskIsReported)
{
    IndexFixture fixture;
    const auto result = build_file_tree(fixture.store, "gone");
    ASSERT_FALSE(result);
    EXPECT_EQ(foundation::fmt_app_error(result.error()), "task not found: gone");
}

TEST(FileTree, FolderRowsAreGroupedOnceAndNestWithoutRecursion)
{
    // A chain far deeper than any call stack could follow, given in reverse order.
    constexpr std::int64_t depth = 100000;
    std::vector<TreeNodeView> rows(depth);
    for (std::int64_t i = 0; i < depth; ++i) {
        // Fills the rows from the back: the top folder, i = 0, lands in the last row, and each
        // child stands before its parent. Grouping therefore cannot rely on parents coming first.
        TreeNodeView& row = rows[static_cast<std::size_t>(depth - 1 - i)];
        row.id = i + 1;
        // Row i has id i + 1, so its parent, the folder one step up, has id i. The top folder is
        // left without a parent.
        if (i > 0)
            row.parent_id = i;
        row.name = "d";
        row.tree_path = "/" + std::to_string(i);
        row.is_directory = true;
        row.deleted = i == depth - 1;
    }
    // Only the deepest folder is deleted, and its single count must travel up all 100000 levels.
    auto full = build_folder_tree(rows, std::nullopt);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].deleted_file_count, 1u);
    // This variant nests the same rows but leaves the counts at 0 for the aggregation that
    // follows.
    auto folders = folder_entries_of(rows, std::nullopt);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].deleted_file_count, 0u);
    // The map gives the files directly in a folder, by folder id: 4 in the deepest and 1 in the
    // top one. The sum, 5, is both returned and stored in the top entry, while the deepest keeps
    // its own 4.
    EXPECT_EQ(aggregate_deleted_counts(folders[0], { { depth, 4 }, { 1, 1 } }), 5u);
    EXPECT_EQ(folders[0].deleted_file_count, 5u);
    const FolderEntryView* deepest = &folders[0];
    while (!deepest->children.empty())
        deepest = &deepest->children[0];
    EXPECT_EQ(deepest->id, depth);
    EXPECT_EQ(deepest->deleted_file_count, 4u);
    EXPECT_TRUE(deepest->has_deleted_children);

    // A given parent selects its children only; rows that loop among themselves are never reached.
    std::vector<TreeNodeView> small(3);
    small[0].id = 1;
    small[0].tree_path = "/b";
    small[0].parent_id = 7;
    small[1].id = 2;
    small[1].tree_path = "/a";
    small[1].parent_id = 7;
    // This row is its own parent. It is selected as a child of 7 but not placed below itself
    // again, which would never end.
    small[2].id = 7;
    small[2].parent_id = 7;
    small[2].tree_path = "/self";
    small[2].is_directory = true;
    const auto selected = build_folder_tree(small, 7);
    // The result is ordered by tree path, /a, /b, /self, and not by id or by input order.
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0].id, 2);
    EXPECT_EQ(selected[1].id, 1);
    EXPECT_EQ(selected[2].id, 7);
    EXPECT_TRUE(selected[2].children.empty());
    // Every row has a parent that is present among the rows, so nothing qualifies as a top entry.
    EXPECT_TRUE(build_folder_tree(small, std::nullopt).empty());
}

TEST(FileTree, DeepIndexIsWalkedWithoutRecursion)
{
    IndexFixture fixture;
    TaskIndex& index = **fixture.store.find_task_index_mut("task");
    std::uint32_t parent = *index.ensure_dir_node(false, 0, "Scan Results", "/");
    // Depth comes from the parent ids alone: the paths /n0, /n1 and so on are all one level deep.
    // More than 8000 nodes also puts the tree build on its folders-only side.
    for (int i = 0; i < 30000; ++i)
        parent = *index.ensure_dir_node(true, parent, "d", "/n" + std::to_string(i));
    EXPECT_FALSE(has_deleted_files_below(index, 1));
    const auto entries = build_file_tree(fixture.store, "task");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
}

} // namespace
} // namespace quillmar::index

namespace quillmar::index {
namespace {

TEST(TreeViews, LargeSubtreesGiveTheSameAnswerThroughParentLinks)
{
    IndexFixture fixture;
    // A chain deeper than the 128 folders a deleted file is counted in, below a folder of 9000 files, and a
    // sibling of 9000 live files: both too large to walk down within the listing's budget.
    std::string path = "/top";
    // With d0 to d139, a count that stops after 128 folders reaches from d139 up to d12, which
    // leaves d0 to d11 and /top without one.
    for (int level = 0; level < 140; ++level)
        path += "/d" + std::to_string(level);
    fixture.file(path + "/gone.txt", { .deleted = true });
    for (int i = 0; i < 9000; ++i) {
        fixture.file("/top/f" + std::to_string(i));
        fixture.file("/live/f" + std::to_string(i));
    }
    const TaskIndex& index = fixture.index();
    // Answering by climbing from a node to its parents is right only while child lists and parent
    // links agree, so this is settled before the results are compared.
    ASSERT_TRUE(index.child_lists_follow_parents());
    const std::uint32_t top = *index.node_at_path(*index.pool().find("/top"));
    const std::uint32_t live = *index.node_at_path(*index.pool().find("/live"));
    // Makes sure that the stored counts cannot supply the answer for /top.
    ASSERT_EQ(index.deleted_counts().count(top), 0u);

    const auto root_children = list_child_nodes(index, "task", *index.node_at_path(*index.pool().find("/")));
    ASSERT_EQ(root_children.size(), 2u);
    EXPECT_EQ(root_children[0].name, "live");
    // The two folders look alike to a walk that gives up early, so a wrong guess in either
    // direction fails here: live must be false and top true.
    EXPECT_FALSE(root_children[0].has_deleted_children);
    EXPECT_EQ(root_children[1].name, "top");
    EXPECT_TRUE(root_children[1].has_deleted_children);
    EXPECT_EQ(root_children[1].deleted_file_count, 0u);
    EXPECT_TRUE(has_deleted_files_below(index, top));
    EXPECT_FALSE(has_deleted_files_below(index, live));
}

} // namespace
} // namespace quillmar::index
