// The task index: insertion and update by tree path, the "#inode=" second node, folders, child lists, counters,
// the generation and the deleted counts.
#include "index/task_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "index/tree_path.h"
#include "support/result_matchers.h"

namespace quillmar::index {
namespace {

using ::testing::ElementsAre;

// Drives a task index through inserts and folder requests and checks its nodes, lists and
// counters. file_item builds a minimal live file, insert hands it to the index and returns the
// node id, and text_of and path_of turn the pool offsets held by a node back into text. Node ids
// and pool offsets share one integer type but are not interchangeable; in both, 0 stands for none.
// The tree path decides whether an insert updates a node or makes one, and a differing inode
// splits off a second node. Each test builds its own index, so ids start again at 1.
IndexItem file_item(std::string_view path, std::string_view name)
{
    IndexItem item;
    item.name = name;
    item.path = path;
    item.category = "other";
    return item;
}

// A failed insert is reported here and the test goes on with id 0, which belongs to no node.
// ASSERT macros cannot be used because the helper returns a value.
std::uint32_t insert(TaskIndex& index, const IndexItem& item)
{
    auto id = index.insert_index_path(item);
    EXPECT_THAT(id, testing::IsOk());
    return id.value_or(0);
}

std::string text_of(const TaskIndex& index, std::uint32_t offset)
{
    return index.pool().string_at(offset).value_or("<none>");
}

// The id must belong to a node, because node() gives null for an unknown id and the result is
// dereferenced at once.
std::string path_of(const TaskIndex& index, std::uint32_t id)
{
    return text_of(index, index.node(id)->tree_path);
}

TEST(TreePath, NormalisesAndFindsParents)
{
    struct Row {
        const char* input;
        const char* normalised;
        const char* parent;
    };
    // The drive colon stays here, unlike in tree_path_from_windows. A trailing slash also survives
    // normalising but is ignored when the parent is cut, so "/a/b/" has the parent "/a". The root
    // is its own parent.
    const Row rows[] = {
        { "C:\\Data\\a.txt", "/C:/Data/a.txt", "/C:/Data" },
        { "", "/", "/" },
        { "//x///y", "/x/y", "/x" },
        { "/a/b/", "/a/b/", "/a" },
        { "/x/", "/x/", "/" },
        { "/a", "/a", "/" },
        { "a", "/a", "/" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(normalize_tree_path(row.input), row.normalised);
        EXPECT_EQ(parent_tree_path(normalize_tree_path(row.input)), row.parent);
    }
    // The cut is made at the first key, so a name that was split twice loses both.
    EXPECT_EQ(strip_inode_key("x.txt#inode=7#inode=8"), "x.txt");
}

TEST(TaskIndex, NewIndexHoldsFolderFirstAndCountsIdsFromOne)
{
    TaskIndex index = new_task_index();
    // "folder" is the first text in the pool, right after the NUL at byte 0, which gives it offset
    // 1.
    EXPECT_EQ(index.folder_category_offset(), 1u);
    EXPECT_EQ(text_of(index, 1), "folder");
    EXPECT_EQ(index.next_id(), 1u);
    EXPECT_EQ(insert(index, file_item("/a.txt", "a.txt")), 1u);
    EXPECT_EQ(index.node(0), nullptr);
    EXPECT_EQ(index.node(2), nullptr);
}

TEST(TaskIndex, SamePathTwiceUpdatesOneNodeAndRaisesTheGeneration)
{
    TaskIndex index;
    const std::uint32_t first = insert(index, file_item("C:\\x\\a.txt", "a.txt"));
    EXPECT_EQ(index.generation(), 1u);
    IndexItem again = file_item("/C:/x/a.txt", "renamed.txt");
    again.size = 42;
    again.category = "document";
    // Both spellings normalise to "/C:/x/a.txt", so the second insert finds the first node. The
    // generation rises for an update as well as for a new file.
    EXPECT_EQ(insert(index, again), first);
    EXPECT_EQ(index.nodes().size(), 1u);
    EXPECT_EQ(index.file_count(), 1u);
    EXPECT_EQ(index.generation(), 2u);
    EXPECT_EQ(text_of(index, index.node(first)->name), "renamed.txt");
    EXPECT_EQ(index.node(first)->size, 42u);
    EXPECT_EQ(text_of(index, index.node(first)->category), "document");
    EXPECT_THAT(index.files(), ElementsAre(first));
    // File lists are keyed by the pool offset of the folder's path, not by a node id. That is why
    // "/C:/x" has a list although the index holds a single node, the file.
    EXPECT_THAT(*index.folder_files(*index.pool().find("/C:/x")), ElementsAre(first));
}

TEST(TaskIndex, SecondItemWithAnotherInodeGetsANodeOfItsOwn)
{
    struct Row {
        const char* name;
        std::optional<std::string> existing_inode;
        std::string new_name;
        std::string inode;
        std::optional<std::int64_t> modified_at;
        std::string expected_path; // relative to /C:/Data/
        std::string expected_name;
    };
    // The new path extends the occupied path, while the new name is built from the item's own
    // name. The time is read as seconds in UTC: 1704164645 is 2024-01-02 03:04:05, which gives
    // "photo_20240102_030405.jpg" in whatever time zone the test runs.
    const Row rows[] = {
        { "time names it", std::nullopt, "photo.jpg", "1234", 1704164645, "photo.jpg#inode=1234",
            "photo_20240102_030405.jpg" },
        { "no time: inode names it", std::nullopt, "photo.jpg", "1234", std::nullopt, "photo.jpg#inode=1234",
            "photo_inode1234.jpg" },
        { "time 0 counts as none", std::nullopt, "photo.jpg", "9", 0, "photo.jpg#inode=9", "photo_inode9.jpg" },
        { "another inode than the stored one", "55", "photo.jpg", "7", std::nullopt, "photo.jpg#inode=7",
            "photo_inode7.jpg" },
        { "only the last extension", std::nullopt, "archive.tar.gz", "7", std::nullopt, "photo.jpg#inode=7",
            "archive.tar_inode7.gz" },
        { "a leading dot is no extension", std::nullopt, ".profile", "7", std::nullopt, "photo.jpg#inode=7",
            ".profile_inode7" },
        { "an inode key in the name is cut", std::nullopt, "x#inode=3", "7", std::nullopt, "photo.jpg#inode=7",
            "x_inode7" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TaskIndex index;
        IndexItem live = file_item("/C:/Data/photo.jpg", "photo.jpg");
        if (row.existing_inode)
            live.inode = *row.existing_inode;
        const std::uint32_t live_id = insert(index, live);
        IndexItem deleted = file_item("/C:/Data/photo.jpg", row.new_name);
        deleted.deleted = true;
        deleted.inode = row.inode;
        deleted.modified_at = row.modified_at;
        const std::uint32_t second = insert(index, deleted);
        // This has to stop the row, since the checks below would otherwise read the live node as
        // the split-off one.
        ASSERT_NE(second, live_id);
        EXPECT_EQ(path_of(index, second), "/C:/Data/" + row.expected_path);
        EXPECT_EQ(text_of(index, index.node(second)->name), row.expected_name);
        EXPECT_TRUE(index.node(second)->is_deleted());
        EXPECT_FALSE(index.node(live_id)->is_deleted());
        EXPECT_EQ(text_of(index, index.node(live_id)->name), "photo.jpg");
        EXPECT_EQ(index.file_count(), 2u);
        EXPECT_EQ(index.deleted_with_inode_count(), 1u);
    }
}

TEST(TaskIndex, SameInodeTwiceGivesOneNode)
{
    TaskIndex index;
    IndexItem item = file_item("/C:/a.txt", "a.txt");
    item.inode = "77";
    const std::uint32_t id = insert(index, item);
    // The inode matches, so the live node itself turns deleted, and both deleted counters rise on
    // this update rather than on the first insert.
    item.deleted = true;
    EXPECT_EQ(insert(index, item), id);
    EXPECT_EQ(index.nodes().size(), 1u);
    EXPECT_EQ(index.deleted_file_count(), 1u);
    EXPECT_EQ(index.deleted_with_inode_count(), 1u);
}

TEST(TaskIndex, RepeatedSplitsAtOccupiedInodePathsEndInANewNode)
{
    // A node literally at "p#inode=5" without inode makes the split-off item split again, one level deeper.
    TaskIndex index;
    insert(index, file_item("/p", "p"));
    insert(index, file_item("/p#inode=5", "p#inode=5"));
    IndexItem item = file_item("/p", "p.bin");
    item.inode = "5";
    // "/p" is taken by a node without inode, so the item moves to "/p#inode=5"; that is taken in
    // the same way, so it moves on to "/p#inode=5#inode=5". Each move also adds a suffix to the
    // name: "p.bin", "p_inode5.bin", "p_inode5_inode5.bin". The repeated insert takes the same way
    // and stops at the node whose inode matches.
    const std::uint32_t id = insert(index, item);
    EXPECT_EQ(path_of(index, id), "/p#inode=5#inode=5");
    EXPECT_EQ(text_of(index, index.node(id)->name), "p_inode5_inode5.bin");
    EXPECT_EQ(insert(index, item), id);
}

TEST(TaskIndex, FileAtAFolderPathUpdatesTheFolderWithoutFileEntries)
{
    TaskIndex index;
    const std::uint32_t folder = *index.ensure_dir_node(false, 0, "docs", "/docs");
    IndexItem item = file_item("/docs", "docs-file");
    item.size = 5;
    // The size is taken over, but the node stays a folder, so the file list, the file count and
    // the generation do not move.
    EXPECT_EQ(insert(index, item), folder);
    EXPECT_TRUE(index.node(folder)->is_folder());
    EXPECT_EQ(index.node(folder)->size, 5u);
    EXPECT_TRUE(index.files().empty());
    EXPECT_EQ(index.file_count(), 0u);
    EXPECT_EQ(index.generation(), 0u);
    // And the other way round: a folder asked for at a file's path is that file.
    const std::uint32_t file = insert(index, file_item("/docs/a.txt", "a.txt"));
    // The existing node is returned whatever its kind, so a caller cannot take the id as proof of
    // a folder.
    EXPECT_EQ(index.ensure_dir_node(true, folder, "a.txt", "/docs/a.txt"), file);
    EXPECT_EQ(index.nodes().size(), 2u);
}

TEST(TaskIndex, DeletedFlagIsNeverClearedAndCountsOnce)
{
    TaskIndex index;
    IndexItem item = file_item("/a.txt", "a.txt");
    item.deleted = true;
    const std::uint32_t id = insert(index, item);
    item.deleted = false;
    // A live insert leaves the flag set. The deleted insert after it then finds no change from
    // live to deleted, so the counter stays at 1.
    insert(index, item);
    item.deleted = true;
    insert(index, item);
    EXPECT_TRUE(index.node(id)->is_deleted());
    EXPECT_EQ(index.deleted_file_count(), 1u);
    EXPECT_EQ(index.deleted_with_inode_count(), 0u);
}

TEST(TaskIndex, OptionalTextsAbsentKeepEmptyClears)
{
    TaskIndex index;
    IndexItem item = file_item("/a.bin", "a.bin");
    item.mime_type = "image/png";
    item.recoverable_path = "/tmp/a.bin";
    item.inode = "";
    const std::uint32_t id = insert(index, item);
    EXPECT_EQ(index.node(id)->inode, 0u);
    // Here the optional texts are absent, which keeps the stored ones; the empty texts further
    // down reset the offsets to 0.
    IndexItem keep = file_item("/a.bin", "a.bin");
    insert(index, keep);
    EXPECT_EQ(text_of(index, index.node(id)->mime_type), "image/png");
    EXPECT_EQ(text_of(index, index.node(id)->recoverable_path), "/tmp/a.bin");
    IndexItem clear = file_item("/a.bin", "a.bin");
    clear.mime_type = "";
    clear.recoverable_path = "";
    insert(index, clear);
    EXPECT_EQ(index.node(id)->mime_type, 0u);
    EXPECT_EQ(index.node(id)->recoverable_path, 0u);
}

TEST(TaskIndex, DeletedCountsClimbToTheRoot)
{
    TaskIndex index;
    const std::uint32_t root = *index.ensure_dir_node(false, 0, "Scan Results", "/");
    const std::uint32_t a = *index.ensure_dir_node(true, root, "a", "/a");
    const std::uint32_t b = *index.ensure_dir_node(true, a, "b", "/a/b");
    IndexItem deep = file_item("/a/b/c.txt", "c.txt");
    deep.has_parent = true;
    deep.parent_id = b;
    deep.deleted = true;
    insert(index, deep);
    EXPECT_EQ(index.deleted_counts().at(b), 1u);
    EXPECT_EQ(index.deleted_counts().at(a), 1u);
    EXPECT_EQ(index.deleted_counts().at(root), 1u);

    // No parent id is given, yet the root's count rises: the folder is found through the parent
    // path "/".
    IndexItem top = file_item("/c.txt", "c.txt");
    top.deleted = true;
    insert(index, top);
    EXPECT_EQ(index.deleted_counts().at(root), 2u);
    EXPECT_EQ(index.deleted_counts().at(a), 1u);

    // A file below a folder path without a node is counted nowhere; a live file counts nothing.
    IndexItem lost = file_item("/z/q.txt", "q.txt");
    lost.deleted = true;
    insert(index, lost);
    insert(index, file_item("/a/b/live.txt", "live.txt"));
    // The three entries are b, a and the root. The file in "/z" does not reach the root either,
    // because the climb starts at the node of its own folder.
    EXPECT_EQ(index.deleted_counts().size(), 3u);
    EXPECT_EQ(index.deleted_counts().at(b), 1u);
}

TEST(TaskIndex, ChildListsKeepAttachmentOrderAndFollowAMovedNode)
{
    TaskIndex index;
    const std::uint32_t left = *index.ensure_dir_node(false, 0, "left", "/left");
    const std::uint32_t right = *index.ensure_dir_node(false, 0, "right", "/right");
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 3000; ++i) {
        IndexItem item = file_item("/left/f" + std::to_string(i), "f");
        item.has_parent = true;
        item.parent_id = left;
        // Views of a temporary path: the index copies what it keeps.
        const std::string path = "/left/f" + std::to_string(i);
        item.path = path;
        ids.push_back(insert(index, item));
        ids.push_back(insert(index, item)); // a repeat attaches nothing
        // Keeps one id per file, so the comparison below fails if a repeat was attached.
        ids.pop_back();
    }
    EXPECT_EQ(*index.children_of(left), ids);
    // Nodes without a parent are listed under 0.
    EXPECT_THAT(*index.children_of(0), ElementsAre(left, right));

    IndexItem moved = file_item("/left/f1", "f");
    moved.has_parent = true;
    moved.parent_id = right;
    // The path still names the same node, so the new parent id moves it: the left list drops from
    // 3000 to 2999 entries. The tree path does not follow the move.
    insert(index, moved);
    EXPECT_EQ(index.children_of(left)->size(), 2999u);
    EXPECT_THAT(*index.children_of(right), ElementsAre(ids[1]));
    EXPECT_EQ(index.node(ids[1])->parent, right);

    // A direct second attachment to another list is kept as given, without repeats.
    index.add_child(true, left, ids[1]);
    index.add_child(true, left, ids[1]);
    index.add_child(true, right, ids[1]);
    // add_child appends at the end and does not restore the old second place. It also detaches
    // nothing, so the node is now in both lists: left has 2999 + 1 entries, and right keeps its
    // one.
    EXPECT_EQ(index.children_of(left)->back(), ids[1]);
    EXPECT_EQ(index.children_of(left)->size(), 3000u);
    EXPECT_EQ(index.children_of(right)->size(), 1u);
}

TEST(TaskIndex, FullPoolFailsTheWriteAndLeavesTheIndexConsistent)
{
    TaskIndex index(64);
    const std::uint32_t first = insert(index, file_item("/a.txt", "a.txt"));
    const std::uint64_t nodes_before = index.nodes().size();
    // The long path alone needs 42 bytes with its NUL, too many beside the texts already in a pool
    // limited to 64.
    auto failed = index.insert_index_path(file_item("/a-much-longer-path/that-does-not-fit.txt", "x"));
    EXPECT_THAT(failed, testing::IsError(core::ErrorCode::OutOfRange));
    EXPECT_EQ(index.nodes().size(), nodes_before);
    EXPECT_EQ(index.files().size(), 1u);
    // An update whose texts are already stored needs no new bytes, so it still works after the
    // refusal.
    EXPECT_EQ(insert(index, file_item("/a.txt", "a.txt")), first);
}

TEST(TaskIndex, FolderOffsetsAndParentLookupsNeverIntern)
{
    TaskIndex index;
    const std::uint32_t folder = *index.ensure_dir_node(false, 0, "a", "/a");
    const std::uint32_t file = insert(index, file_item("/a/x.txt", "x.txt"));
    const std::uint32_t orphan = insert(index, file_item("/q/r/y.txt", "y.txt"));
    // Measured after the last insert, so that growth caused by the lookups below would show.
    const std::uint64_t pool_size = index.pool().size_bytes();
    EXPECT_EQ(index.parent_node_of_path(index.node(file)->tree_path), index.node(folder)->tree_path);
    // The lookup answers with the offset of the parent's path, not with a node id. "/q/r"
    // therefore has an answer without having a node, yet it is missing from the folder offsets,
    // which cover folder nodes.
    EXPECT_EQ(index.parent_node_of_path(index.node(orphan)->tree_path), index.pool().find("/q/r"));
    EXPECT_EQ(index.parent_node_of_path(index.node(folder)->tree_path), index.pool().find("/"));
    EXPECT_EQ(index.pool().size_bytes(), pool_size);
    EXPECT_EQ(index.folder_path_offsets(), std::unordered_set<std::uint32_t>({ index.node(folder)->tree_path }));
}

} // namespace
} // namespace quillmar::index
