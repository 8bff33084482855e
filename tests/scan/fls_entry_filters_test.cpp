/*
 * Checks the filters that thin out fls listings and the import that turns listings into nodes of a
 * task. The filter tests work on plain vectors made with entry() and compared through paths(). The
 * import tests need a harness store with a task in it, and a folder cache that import_fls_output
 * fills before fls_folder_node can look anything up.
 */
#include "scan/fls_entry_filters.h"

#include <gtest/gtest.h>

#include "scan/fls_import.h"
#include "scan_harness.h"

namespace quillmar::scan {
namespace {

tools::FlsEntry entry(std::string inode, std::string path, bool is_dir = false, std::string name = {})
{
    tools::FlsEntry made;
    made.inode = std::move(inode);
    made.path = std::move(path);
    // Reads made.path because path has been moved from. Without a slash find_last_of gives npos,
    // and npos + 1 wraps to 0, so "B" is its own name.
    made.name = name.empty() ? made.path.substr(made.path.find_last_of('/') + 1) : std::move(name);
    made.is_dir = is_dir;
    return made;
}

std::vector<std::string> paths(const std::vector<tools::FlsEntry>& entries)
{
    std::vector<std::string> out;
    for (const tools::FlsEntry& e : entries)
        out.push_back(e.path);
    return out;
}

TEST(FlsEntryFilters, UnusableEntriesAndTheToolCacheAreDropped)
{
    // An empty or "*" inode drops an entry, and so does the cache folder below another folder, in
    // either slash style or letter case. At the root the same folder stays.
    std::vector<tools::FlsEntry> entries { entry("", "/a"), entry("*", "/b"),
        entry("5", "/Photos/.qtc_clangd/.cache/a.txt"), entry("6", "Photos\\.QTC_CLANGD\\.Cache\\b"),
        entry("7", "/.qtc_clangd/.cache/a.txt"), entry("8", "/c") };
    drop_unusable_fls_entries(entries);
    EXPECT_EQ(paths(entries), (std::vector<std::string> { "/.qtc_clangd/.cache/a.txt", "/c" }));
}

TEST(FlsEntryFilters, DirectChildrenAndSubfolders)
{
    struct Case {
        std::string base;
        std::vector<std::string> kept;
    };
    for (const Case& c : { Case { "", { "/A", "B" } }, Case { "A", { "A/B" } } }) {
        SCOPED_TRACE(c.base);
        // Built anew for each case, since the filter changes the vector in place. Base "A" keeps
        // neither "A" itself nor the deeper "A/B/C".
        std::vector<tools::FlsEntry> entries { entry("1", "/A"), entry("2", "B"), entry("3", "A/B"),
            entry("4", "A/B/C") };
        keep_fls_direct_children(entries, c.base);
        EXPECT_EQ(paths(entries), c.kept);
    }
    // Each entry after the first fails for one reason: no usable inode, a slash in the name, not a
    // folder.
    const std::vector<tools::FlsEntry> listed { entry("10", "/D/sub", true), entry("*", "/D/gone", true),
        entry("11", "/D/x", true, "a/b"), entry("12", "/D/file.txt") };
    const auto subfolders = fls_subfolder_items(listed, "D");
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_EQ(subfolders[0].inode, "10");
    EXPECT_EQ(subfolders[0].path, "D/sub");
}

TEST(FlsImport, AnEmptyListTakesNoLockAndALiveEntryBelowTheDeletedTree)
{
    testing::ScanHarness harness;
    const std::string id = harness.create_task();
    FlsFolderCache cache;
    // Comes after create_task, which needs a working store.
    harness.poison_store();
    const auto empty = import_fls_output(harness.store, id, 'e', true, {}, cache);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->total, 0u);
    // The same call with one entry fails, which proves that the store really was poisoned when the
    // empty list passed.
    const auto poisoned = import_fls_output(harness.store, id, 'e', true, { entry("5", "/DCIM/IMG_1.JPG") }, cache);
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(foundation::fmt_app_error(poisoned.error()), "Database lock unavailable (TSK indexing interrupted)");
}

TEST(FlsImport, EntriesGoBelowTheDrivesDeletedTreeAndTheCacheFindsTheirFolders)
{
    testing::ScanHarness harness;
    const std::string id = harness.create_task();
    FlsFolderCache cache;
    const auto counts = import_fls_output(
        harness.store, id, 'e', true, { entry("4", "/DCIM", true), entry("5", "/DCIM/IMG_1.JPG") }, cache);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->folders, 1u);
    EXPECT_EQ(counts->files, 1u);
    // The drive goes in as 'e' and appears as "E:" in the node's path.
    const auto file = harness.node_at(id, "/E:/Deleted/DCIM/IMG_1.JPG");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->deleted);
    EXPECT_EQ(file->inode, "5");
    EXPECT_EQ(file->size, 0u);
    // The folder imported as "/DCIM" is looked up without its leading slash; an unknown or blank
    // path finds nothing.
    EXPECT_TRUE(fls_folder_node('e', "DCIM", cache));
    EXPECT_FALSE(fls_folder_node('e', "Other", cache));
    EXPECT_FALSE(fls_folder_node('e', " ", cache));
}

} // namespace
} // namespace quillmar::scan
