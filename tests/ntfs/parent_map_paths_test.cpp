/*
 * Checks how a file's path is rebuilt by following parent references through a DirectoryMap up to
 * the root, and what path a file gets when that chain breaks. A strict walk gives up at a missing
 * directory, while a relaxed one keeps the part it found. The lost folder takes files for which
 * even the relaxed walk finds nothing, and a later pass moves them out once it succeeds.
 */
#include "ntfs/parent_map_paths.h"

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

// NTFS keeps the root directory in file record 5.
constexpr std::uint64_t root = 5;

DirectoryMap chain_map()
{
    return { { 100, { root, "D2" } }, { 101, { 100, "D1" } }, { 200, { 999, "Broken" } } };
}

TEST(ParentMapPaths, BuildsPathsTable)
{
    const DirectoryMap map = chain_map();
    DirectoryMap deep;
    // Record 1000 hangs from the root and each later one from the record before it, so a walk from
    // 1062 looks up 63 directories and a walk from 1063 looks up 64.
    for (std::uint64_t i = 0; i < 64; ++i)
        deep[1000 + i] = { i == 0 ? root : 1000 + i - 1, "d" };
    // Colon, slash and control byte each turn into an underscore, but a directory named ".." makes
    // the whole path fail.
    DirectoryMap unsafe { { 300, { root, ".." } }, { 301, { root, "a:b/c\x01" } } };
    struct Row {
        const char* name;
        RecordNameEntry entry;
        const DirectoryMap* map;
        bool relaxed;
        std::optional<std::string> expected;
    };
    // The first parent reference holds sequence number 3 in its top 16 bits above record 5, so it
    // matches the root only when those bits are ignored. Parent 777 is not in the map, so even the
    // relaxed walk has no directory to keep.
    const std::vector<Row> rows {
        { "parent is anchor", { "x.txt", 0x0003000000000005ull, 0, 0 }, &map, false, "E:\\x.txt" },
        { "chain of two", { "x.txt", 101, 0, 0 }, &map, false, "E:\\D2\\D1\\x.txt" },
        { "broken after one, strict", { "x.txt", 200, 0, 0 }, &map, false, std::nullopt },
        { "broken after one, relaxed", { "x.txt", 200, 0, 0 }, &map, true, "E:\\Broken\\x.txt" },
        { "broken at once, relaxed", { "x.txt", 777, 0, 0 }, &map, true, std::nullopt },
        { "63 lookups reach anchor", { "x", 1062, 0, 0 }, &deep, false,
            "E:" +
                [] {
                    std::string p;
                    for (int i = 0; i < 63; ++i)
                        p += "\\d";
                    return p;
                }()
                + "\\x" },
        { "64 lookups are too many", { "x", 1063, 0, 0 }, &deep, true, std::nullopt },
        { "dot-dot directory refused", { "x", 300, 0, 0 }, &unsafe, false, std::nullopt },
        { "separators replaced", { "n\\m:e", 301, 0, 0 }, &unsafe, false, "E:\\a_b_c_\\n_m_e" },
        { "own name dot refused", { ".", root, 0, 0 }, &map, true, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build_path_from_parent_map(row.entry, "E:\\", root, *row.map, row.relaxed), row.expected);
    }
}

TEST(ParentMapPaths, LostFolderPathForBrokenChains)
{
    const DirectoryMap map = chain_map();
    const RecordNameEntry orphan { "report.docx", 0x1a2b, 4096, 0 };
    EXPECT_FALSE(lost_folder_path(orphan, 42, "E:\\", root, map, false).has_value());
    const auto lost = lost_folder_path(orphan, 42, "E:\\", root, map, true);
    ASSERT_TRUE(lost.has_value());
    // The folder is named after the missing parent, as 16 hexadecimal digits padded with zeros.
    EXPECT_EQ(lost->path, "E:\\$VeskoLost\\0000000000001a2b\\report.docx");
    EXPECT_EQ(lost->frn, 42u);
    EXPECT_EQ(lost->size, 4096u);
    // A time of 0 in the name entry comes out as no time at all.
    EXPECT_FALSE(lost->time.has_value());

    const auto found = lost_folder_path({ "a.txt", 101, 1, 99 }, 43, "E:\\", root, map, false);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, "E:\\D2\\D1\\a.txt");
    EXPECT_EQ(found->time, 99u);
    EXPECT_EQ(found->parent_frn, 101u);
    // A scope below the root keeps only paths under it.
    EXPECT_FALSE(lost_folder_path({ "a.txt", root, 0, 0 }, 44, "E:\\D2", 100, map, false).has_value());
}

TEST(ParentMapPaths, OrphansMoveOutOfLostFolderWhenRelaxedWalkSucceeds)
{
    const DirectoryMap map = chain_map();
    // The folder names match the last field: 0xc8 is 200 and 0x309 is 777. Only 200 is in the map,
    // and the third entry is not in the lost folder.
    std::vector<DeletedEntry> entries { { std::nullopt, "E:\\$VeskoLost\\00000000000000c8\\x.txt", 1, 0, 200 },
        { std::nullopt, "E:\\$VeskoLost\\0000000000000309\\y.txt", 2, 0, 777 },
        { std::nullopt, "E:\\z.txt", 3, 0, 5 } };
    // The result lists the positions of the entries whose path changed.
    EXPECT_EQ(place_orphans_in_lost_folder(entries, "E:\\", root, map), std::vector<std::size_t> { 0 });
    EXPECT_EQ(entries[0].path, "E:\\Broken\\x.txt");
    EXPECT_EQ(entries[1].path, "E:\\$VeskoLost\\0000000000000309\\y.txt");
    EXPECT_EQ(entries[2].path, "E:\\z.txt");
}

TEST(ParentMapPaths, ReversesComponentsIntoANewList)
{
    EXPECT_EQ(reverse_components({ "leaf", "mid", "top" }), (std::vector<std::string> { "top", "mid", "leaf" }));
}

} // namespace
} // namespace quillmar::ntfs
