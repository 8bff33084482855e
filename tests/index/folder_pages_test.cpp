// Folder pages, file rows, the subtree cache and the display forms.
#include "index/folder_pages.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "index/node_order_internal.h"
#include "index/tree_path.h"
#include "index_fixture.h"

namespace quillmar::index {
namespace {

using foundation::AppError;
using testing::FileSpec;
using testing::IndexFixture;

std::vector<std::string> paths_of(const foundation::FilePage& page)
{
    std::vector<std::string> paths;
    for (const auto& row : page.files)
        paths.push_back(row.path);
    return paths;
}

std::vector<std::string> names_of(const foundation::FilePage& page)
{
    std::vector<std::string> names;
    for (const auto& row : page.files)
        names.push_back(row.name);
    return names;
}

class FolderPages : public ::testing::Test {
protected:
    // Builds six files, three of them deleted, and one empty folder. The names differ in case and
    // in length so that the sort order shows, and they are added out of order. The root is looked
    // up last because its node appears only as a parent of the others.
    void SetUp() override
    {
        docs = fixture.folder("/C/docs");
        fixture.file("/C/docs/b.txt", { .size = 1 });
        fixture.file("/C/docs/B.txt", { .deleted = true, .size = 2 });
        fixture.file("/C/docs/abcd", {});
        fixture.file("/C/docs/abc", { .deleted = true });
        fixture.file("/C/docs/sub/z.txt", {});
        fixture.file("/C/a.txt", { .deleted = true });
        empty = fixture.folder("/C/empty");
        root = *fixture.index().node_at_path(*fixture.index().pool().find("/"));
    }

    // On an error this records a failure and returns an empty page, so a test goes on to its other
    // checks without reading a result that has no value.
    foundation::FilePage page(
        std::uint64_t node, DeletedFilter filter, std::uint64_t offset, std::uint64_t limit, bool subtree = false)
    {
        auto result = list_folder_page(fixture.store, "task", node, filter, offset, limit, subtree);
        EXPECT_TRUE(result);
        return result ? std::move(*result) : foundation::FilePage {};
    }

    IndexFixture fixture;
    std::uint32_t docs { 0 };
    std::uint32_t empty { 0 };
    // Real ids replace these zeros in SetUp. Passing 0 as a node means the whole task.
    std::uint32_t root { 0 };
};

TEST_F(FolderPages, DirectFilesInByteOrderOfNames)
{
    // Filter 2 lists all files, 1 the deleted and 0 the live ones. Order is by bytes, so "B.txt"
    // comes before "abc", and "abc" before the longer "abcd". The file in "sub" is missing because
    // it is not directly in the folder.
    const auto listed = page(docs, 2, 0, 100);
    EXPECT_EQ(names_of(listed), (std::vector<std::string> { "B.txt", "abc", "abcd", "b.txt" }));
    EXPECT_EQ(listed.total, 4);
    // The total counts what passes the filter, not what the page holds: 2 rows of 4.
    const auto second = page(docs, 2, 1, 2);
    EXPECT_EQ(names_of(second), (std::vector<std::string> { "abc", "abcd" }));
    EXPECT_EQ(second.total, 4);
    const auto deleted = page(docs, 1, 0, 100);
    EXPECT_EQ(names_of(deleted), (std::vector<std::string> { "B.txt", "abc" }));
    EXPECT_EQ(names_of(page(docs, 7, 0, 100)), names_of(deleted)); // other codes filter like 1
    EXPECT_EQ(names_of(page(docs, 0, 0, 100)), (std::vector<std::string> { "abcd", "b.txt" }));
    // An offset past the end is no error. The page is empty but keeps the offset asked for and the
    // true total.
    const auto past_end = page(docs, 2, 10, 5);
    EXPECT_TRUE(past_end.files.empty());
    EXPECT_EQ(past_end.total, 4);
    EXPECT_EQ(past_end.offset, 10u);
    EXPECT_EQ(page(empty, 2, 0, 10).total, 0);
}

TEST_F(FolderPages, LimitIsClampedToOneAndTwoThousand)
{
    // The page reports the limit really used, so a caller that steps by it moves on even after
    // asking for 0.
    const auto zero = page(docs, 2, 0, 0);
    EXPECT_EQ(zero.limit, 1u);
    EXPECT_EQ(zero.files.size(), 1u);
    EXPECT_EQ(page(docs, 2, 0, 2001).limit, 2000u);
    EXPECT_EQ(page(docs, 2, 0, 5000).limit, 2000u);
    // The largest possible limit must be cut down before any arithmetic with it could overflow.
    EXPECT_EQ(page(0, 2, 0, UINT64_MAX).files.size(), 6u);
}

TEST_F(FolderPages, WholeTaskAndRootAndSubtreeInTreePathOrder)
{
    const std::vector<std::string> all { "/C/a.txt", "/C/docs/B.txt", "/C/docs/abc", "/C/docs/abcd", "/C/docs/b.txt",
        "/C/docs/sub/z.txt" };
    EXPECT_EQ(paths_of(page(0, 2, 0, 100)), all);
    // The root lists the whole tree even without the subtree flag, unlike other folders, which
    // then give only their direct files.
    EXPECT_EQ(paths_of(page(root, 2, 0, 100)), all);
    EXPECT_EQ(paths_of(page(root, 2, 0, 100, true)), all);
    const auto deleted = page(0, 1, 0, 100);
    EXPECT_EQ(paths_of(deleted), (std::vector<std::string> { "/C/a.txt", "/C/docs/B.txt", "/C/docs/abc" }));
    EXPECT_EQ(deleted.total, 3);
    // The subtree holds 5 files in path order; skipping 3 (B.txt, abc, abcd) leaves b.txt and the
    // one in "sub".
    const auto subtree = page(docs, 2, 3, 10, true);
    EXPECT_EQ(paths_of(subtree), (std::vector<std::string> { "/C/docs/b.txt", "/C/docs/sub/z.txt" }));
    EXPECT_EQ(subtree.total, 5);
}

TEST_F(FolderPages, FileNodeGivesItselfAndBadIdsAreFileNotFound)
{
    const std::uint32_t file = fixture.file("/C/docs/one.bin", { .size = 9 });
    // A file's page ignores the filter and the paging: the file is live although filter 1 asks for
    // deleted ones, and offset 10 is reported as 0 with a limit of 1.
    const auto single = page(file, 1, 10, 50);
    ASSERT_EQ(single.files.size(), 1u);
    EXPECT_EQ(single.files[0].name, "one.bin");
    EXPECT_EQ(single.total, 1);
    EXPECT_EQ(single.offset, 0u);
    EXPECT_EQ(single.limit, 1u);

    // The first id needs 33 bits. Cut to 32 it would become 0 and list the whole task, so the
    // range must be checked before narrowing. The second is just past the last node. The error
    // carries the full id.
    for (const std::uint64_t bad :
        { std::uint64_t { 1 } << 32, std::uint64_t { fixture.index().nodes().size() + 1 } }) {
        const auto result = list_folder_page(fixture.store, "task", bad, 2, 0, 10, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), AppError::Kind::FileNotFound);
        EXPECT_EQ(result.error().file_id(), static_cast<std::int64_t>(bad));
    }
    const auto missing = list_folder_page(fixture.store, "nope", 0, 2, 0, 10, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::TaskNotFound);
}

TEST_F(FolderPages, SubtreeCacheFollowsTheGeneration)
{
    EXPECT_EQ(page(docs, 2, 0, 100, true).total, 5);
    // The repeated call must give the same answer when the cache already holds an entry.
    EXPECT_EQ(page(docs, 2, 0, 100, true).total, 5);
    {
        // The block ends the use of this reference and the iterator before the index is changed
        // below.
        const SubtreeCache& cache = fixture.index().subtree_cache();
        // Entries are keyed by folder path and filter together, so each filter has its own list.
        const auto entry = cache.entries.find({ "/C/docs", DeletedFilter { 2 } });
        ASSERT_NE(entry, cache.entries.end());
        EXPECT_EQ(entry->second.generation, fixture.index().generation());
    }
    // Adding a file moves the generation on, so the cached list of 5 is out of date and must be
    // built again. "new.txt" sorts before "z.txt", which therefore stays last.
    fixture.file("/C/docs/sub/new.txt", {});
    const auto after = page(docs, 2, 0, 100, true);
    EXPECT_EQ(after.total, 6);
    EXPECT_EQ(paths_of(after).back(), "/C/docs/sub/z.txt");
    // A trailing '/' names the same entry.
    EXPECT_EQ(subtree_file_ids(fixture.index(), "/C/docs///", 2).size(), 6u);
}

TEST_F(FolderPages, RowsShowDisplayFormsAndOptionalFields)
{
    const std::uint32_t live = fixture.file("/C/docs/photo.jpg", { .size = 5 });
    // The "#inode=12" marker lets a deleted file share a folder and a name with a live one. Rows
    // cut it from both name and path, so the two files look alike and only the inode field tells
    // them apart.
    const std::uint32_t second = fixture.file(
        "/C/docs/photo.jpg#inode=12", { .deleted = true, .size = 7, .name = "photo.jpg#inode=12#x", .inode = "12" });
    const auto row = recovered_file_of_node(fixture.index(), "task", second);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "photo.jpg");
    EXPECT_EQ(row->path, "/C/docs/photo.jpg");
    EXPECT_EQ(row->size, 7);
    EXPECT_TRUE(row->deleted);
    EXPECT_EQ(row->inode, "12");
    EXPECT_EQ(row->mime_type, std::nullopt);
    EXPECT_EQ(row->recoverable_path, std::nullopt);
    EXPECT_EQ(row->modified_at, std::nullopt);
    EXPECT_EQ(row->task_id, "task");
    EXPECT_EQ(recovered_file_of_node(fixture.index(), "task", live)->inode, std::nullopt);
    // Folders and id 0 have no file row, and this is an empty result, not an error.
    EXPECT_EQ(recovered_file_of_node(fixture.index(), "task", docs), std::nullopt);
    EXPECT_EQ(recovered_file_of_node(fixture.index(), "task", 0), std::nullopt);

    auto all = list_task_files(fixture.store, "task");
    ASSERT_TRUE(all);
    // Six files from SetUp and the two added here. This list keeps the order of insertion: in path
    // order "/C/a.txt" would come first.
    EXPECT_EQ(all->size(), 8u);
    EXPECT_EQ(all->front().path, "/C/docs/b.txt");
}

TEST(DisplayForms, CutInodeMarkersAndTestFolderMembership)
{
    // The marker is cut from each path part up to the next slash. Nothing else is tidied, so
    // doubled and trailing slashes stay.
    EXPECT_EQ(display_path("/docs#inode=5/a.txt#inode=77"), "/docs/a.txt");
    EXPECT_EQ(display_path("/a//b/"), "/a//b/");
    EXPECT_EQ(strip_inode_key("photo.jpg#inode=12#x"), "photo.jpg");
    EXPECT_EQ(strip_inode_key("plain"), "plain");
    // Membership goes by whole path parts: "/a/bc" is not in "/a/b". Trailing slashes of the
    // folder do not matter, a folder is not inside itself, and "/" or empty text holds everything.
    const std::tuple<std::string_view, std::string_view, bool> rows[] = {
        { "/a/bc", "/a/b", false },
        { "/a/b/c", "/a/b///", true },
        { "/a/b", "/a/b", false },
        { "/anything", "/", true },
        { "/anything", "", true },
    };
    for (const auto& [path, folder, expected] : rows) {
        SCOPED_TRACE(std::string(path) + " in " + std::string(folder));
        EXPECT_EQ(is_under_folder(path, folder), expected);
    }
}

TEST(NodeOrder, PageSelectionMatchesAStableSortAtEveryOffset)
{
    IndexFixture fixture;
    std::vector<std::uint32_t> ids;
    // Names repeat, so ties must keep the input order; id 0 and an id past the end compare as the empty text.
    const std::string_view names[] = { "m", "B", "a", "m", "é", "ab", "a", "Z", "m", "b" };
    // Each file gets its own folder, so the names can repeat while the paths stay distinct.
    for (std::size_t i = 0; i < std::size(names); ++i)
        ids.push_back(fixture.file("/d" + std::to_string(i) + "/x", { .name = names[i] }));
    ids.push_back(0);
    ids.push_back(999);
    // Ids now run downwards, so breaking ties by id would give another order than keeping the
    // input order. The three files named "m" must come out with the last added one first.
    std::reverse(ids.begin(), ids.end());

    std::vector<std::uint32_t> expected = ids;
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
        return node_key_text(fixture.index(), a, NodeKey::Name) < node_key_text(fixture.index(), b, NodeKey::Name);
    });
    std::vector<std::uint32_t> sorted = ids;
    sort_ids(fixture.index(), sorted, NodeKey::Name);
    EXPECT_EQ(sorted, expected);
    // The offset runs up to the size itself, where the page must be empty. With 12 ids, offset 10
    // and limit 3 the end is cut to 12, which leaves 2.
    for (std::uint64_t offset = 0; offset <= ids.size(); ++offset) {
        for (std::uint64_t limit : { 1, 3, 100 }) {
            const auto end = std::min<std::size_t>(ids.size(), offset + limit);
            const std::vector<std::uint32_t> want(
                expected.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(offset, ids.size())),
                expected.begin()
                    + static_cast<std::ptrdiff_t>(
                        std::max<std::size_t>(end, std::min<std::size_t>(offset, ids.size()))));
            // ordered_page gets the unsorted ids and must return the same slice as a full stable
            // sort, ties included; otherwise rows could repeat or vanish between pages.
            EXPECT_EQ(ordered_page(fixture.index(), ids, NodeKey::Name, offset, limit), want);
        }
    }
}

} // namespace
} // namespace quillmar::index
