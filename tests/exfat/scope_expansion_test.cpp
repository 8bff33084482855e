/*
 * Tests how a scan limited to one folder finds that folder's directory cluster and lists what lies
 * below it, even when the folder is deleted. The first two tests share one built volume:
 * locate_scope_dir_cluster turns a scope path into a cluster, and expand_scope_subtree uses a
 * fixture's state to add the items found and to report its progress. The last test covers the
 * separate step that takes the lost-files folder out of item paths.
 */
#include "exfat/scope_expansion.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

struct ScopeVolume {
    ExfatImageBuilder builder { { .cluster_count = 400 } };
    std::uint32_t app { 0 };
};

// A live X:\Projects holding the deleted X:\Projects\app, which holds deleted files, a deleted src and a deleted
// file too large to trust.
ScopeVolume scope_volume()
{
    ScopeVolume volume;
    ExfatImageBuilder& builder = volume.builder;
    const auto projects = builder.add_folder(builder.root_cluster(), "Projects", 1);
    builder.add_file(projects.first_cluster, "live.txt", "still here\n");
    const auto app = builder.add_folder(projects.first_cluster, "app", 1);
    // The tests compare the located cluster with this one, so it is kept beside the builder.
    volume.app = app.first_cluster;
    builder.add_file(app.first_cluster, "main.c", "int main() {}\n", { true, true });
    builder.add_file(app.first_cluster, "README.md", "# app\n", { true, true });
    const auto src = builder.add_folder(app.first_cluster, "src", 1);
    builder.add_file(src.first_cluster, "util.c", "void util() {}\n", { true, true });
    // The set takes three 32-byte entries, 96 bytes, so at offset 416 it ends exactly at the end
    // of the 512-byte cluster. Its claimed 300 MiB could never fit a heap of 400 such clusters.
    builder.write_in_cluster(
        app.first_cluster, 416, ExfatImageBuilder::entry_set("huge.bin", 300, 300ull << 20, false, true, true));
    // The folders are marked deleted only after their contents are written.
    builder.delete_entry(src);
    builder.delete_entry(app);
    return volume;
}

TEST(ExfatScopeExpansion, LocatesADeletedScopeAndWalksItsSubtree)
{
    auto volume = scope_volume();
    test_tools::DeepScanFixture fixture(volume.builder, false, "X:\\Projects\\app");
    // No scan step has run on this fixture, so the path has to be found through the directories on
    // the volume: the live Projects first, then the deleted app inside it.
    const auto located = locate_scope_dir_cluster(
        fixture.state.geometry, fixture.state.volume, "X:\\", "X:\\Projects\\app", fixture.state.items());
    ASSERT_TRUE(located);
    EXPECT_EQ(*located, (LocatedDir { volume.app, "X:\\Projects\\app" }));

    expand_scope_subtree(fixture.state);
    const auto& items = fixture.state.items();
    for (const char* path :
        { "X:\\Projects\\app\\main.c", "X:\\Projects\\app\\README.md", "X:\\Projects\\app\\src\\util.c" })
        EXPECT_NE(test_tools::find_item(items, path), nullptr) << path << "\n" << test_tools::describe(items);
    const auto* src = test_tools::find_item(items, "X:\\Projects\\app\\src");
    ASSERT_NE(src, nullptr);
    EXPECT_TRUE(src->is_dir);
    EXPECT_EQ(test_tools::find_item(items, "X:\\Projects\\app\\huge.bin"), nullptr);
    // The texts are compared whole and in order. The second one must carry the item count after
    // the walk, as items.size() is read here once the expansion is done.
    EXPECT_EQ(fixture.progress.texts(),
        (std::vector<std::string> { fmt::format("Scope directory cluster {} → X:\\Projects\\app", volume.app),
            fmt::format("Scope listing expanded to {} items", items.size()) }));
    EXPECT_TRUE(fixture.state.dir.dir_cluster_set.contains(volume.app));
}

TEST(ExfatScopeExpansion, KnownItemsRootsAndMisses)
{
    auto volume = scope_volume();
    test_tools::DeepScanFixture fixture(volume.builder);
    // The known item differs from the scope in letter case and has a trailing backslash, yet it
    // must match. Its cluster 77 in the result shows that a listed item is preferred to the
    // directory on the volume, and the returned path keeps the spelling of the request.
    ExfatFoundItem known;
    known.path = "x:\\projects\\APP\\";
    known.first_cluster = 77;
    const std::vector<ExfatFoundItem> items { known };
    const auto& geometry = fixture.state.geometry;
    auto& reader = fixture.state.volume;
    EXPECT_EQ(locate_scope_dir_cluster(geometry, reader, "X:\\", "X:\\Projects\\app", items),
        (LocatedDir { 77, "X:\\Projects\\app" }));
    // The root itself gives no located directory, just like a path that does not exist.
    EXPECT_FALSE(locate_scope_dir_cluster(geometry, reader, "X:\\", "X:\\", items));
    EXPECT_FALSE(locate_scope_dir_cluster(geometry, reader, "X:\\", "X:\\Projects\\nothing", items));

    test_tools::DeepScanFixture missing(volume.builder, false, "X:\\Nowhere");
    expand_scope_subtree(missing.state);
    EXPECT_EQ(missing.progress.texts(), (std::vector<std::string> { "Scope directory cluster not located" }));
}

TEST(ExfatScopeExpansion, RebasesTheLostFolder)
{
    std::vector<ExfatFoundItem> items(3);
    items[0].path = "X:\\Lost Files\\Raw Scan\\a.txt";
    items[1].path = "X:\\Docs\\b.txt";
    items[2].path = "X:\\Lost Files\\c.txt";
    // Only the "Lost Files" component goes: folders below it, such as Raw Scan, stay in the path,
    // and items elsewhere are untouched.
    rebase_lost_file_paths(items, "X:\\");
    EXPECT_EQ(items[0].path, "X:\\Raw Scan\\a.txt");
    EXPECT_EQ(items[1].path, "X:\\Docs\\b.txt");
    EXPECT_EQ(items[2].path, "X:\\c.txt");
}

} // namespace
} // namespace quillmar::exfat
