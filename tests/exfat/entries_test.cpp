/*
 * Builds small entry sets and items by hand, with no disk image, and checks the rules that turn
 * decoded directory entries into listed files. A set passes through add_exfat_item, which names
 * it, cleans its path and drops repeats; the scope, plausibility and shadowing tests then narrow
 * such a list. The tests share nothing but the geometry and set helpers, so each one starts from
 * an empty list or its own items.
 */
#include "exfat/entries.h"

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

// Sets just the two fields the limits here rest on. Clusters are numbered from 2, so 10000 of them
// make 10001 the last valid number.
ExfatGeometry small_geometry()
{
    ExfatGeometry geometry;
    geometry.cluster_size = 4096;
    geometry.cluster_count = 10000;
    return geometry;
}

// One flag sets both stale and deleted, so a set from here is either wholly live or wholly
// deleted.
ExfatEntrySet set_of(std::string name, std::uint32_t cluster, std::uint64_t size, bool stale)
{
    ExfatEntrySet set;
    set.name = std::move(name);
    set.first_cluster = cluster;
    set.size = size;
    set.stale = stale;
    set.deleted = stale;
    return set;
}

TEST(ExfatEntries, NameEntryDecodingDropsMarksAndStopsAtZero)
{
    std::vector<std::uint8_t> entry(32, 0);
    entry[0] = 0xC1;
    // 0xE5 in the first character's low byte marks the entry deleted although its type, 0xC1,
    // still has the in-use bit. The mark is left out of the name: "ab" remains, ended by the zero
    // at offset 8.
    entry[2] = 0xE5;
    entry[4] = 'a';
    entry[6] = 'b';
    auto part = decode_exfat_name_entry(entry);
    EXPECT_TRUE(part.deleted);
    EXPECT_EQ(part.name, "ab");
    entry[0] = 0x41;
    entry[2] = 'x';
    part = decode_exfat_name_entry(entry);
    EXPECT_TRUE(part.deleted);
    EXPECT_EQ(part.name, "xab");
    // The bytes 00 D8 form the unit 0xD800. Its low byte is zero, yet the name goes on to "b":
    // only a whole zero unit ends it. The surrogate has no partner and becomes U+FFFD, EF BF BD in
    // UTF-8.
    entry[0] = 0xC1;
    entry[4] = 0x00;
    entry[5] = 0xD8; // unpaired surrogate
    part = decode_exfat_name_entry(entry);
    EXPECT_FALSE(part.deleted);
    EXPECT_EQ(part.name,
        "x\xEF\xBF\xBD"
        "b");
}

TEST(ExfatEntries, AddNamesDeduplicatesAndSanitises)
{
    const ExfatGeometry geometry = small_geometry();
    ExfatFoundItems found;
    add_exfat_item(set_of("", 0, 10, true), "X:\\", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    add_exfat_item(set_of("", 1234, 10, true), "X:\\", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    add_exfat_item(set_of("", 77, 10, false), "X:\\", std::nullopt, ExfatItemStatus::Broken, found, &geometry, false);
    // The second of these three equal sets is dropped as a duplicate. The third differs in status
    // alone and is kept, so status is part of what makes an item distinct. With the three nameless
    // items, these two and the cleaned name, six remain; ".." adds none.
    add_exfat_item(set_of("a.txt", 9, 5, true), "X:\\d", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    add_exfat_item(set_of("a.txt", 9, 5, true), "X:\\d", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    add_exfat_item(
        set_of("a.txt", 9, 5, true), "X:\\d", std::nullopt, ExfatItemStatus::Broken, found, &geometry, false);
    add_exfat_item(
        set_of("a/b:c\x01.txt", 9, 5, true), "X:\\d", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    add_exfat_item(set_of("..", 9, 5, true), "X:\\d", std::nullopt, ExfatItemStatus::Del, found, &geometry, false);
    ASSERT_EQ(found.items.size(), 6u);
    EXPECT_EQ(found.items[0].name, "Deleted_00000002");
    EXPECT_EQ(found.items[1].path, "X:\\Deleted_00001234");
    EXPECT_EQ(found.items[2].name, "exfat_broken_00000077");
    EXPECT_TRUE(found.items[2].nameless);
    EXPECT_EQ(found.items[3].path, "X:\\d\\a.txt");
    EXPECT_TRUE(found.items[3].named);
    // Characters a path cannot hold become underscores in the path only; the name keeps what the
    // entry said.
    EXPECT_EQ(found.items[5].path, "X:\\d\\a_b_c_.txt");
    EXPECT_EQ(found.items[5].name, "a/b:c\x01.txt");
}

TEST(ExfatEntries, StrictModeRefusesImplausibleSets)
{
    const ExfatGeometry geometry = small_geometry();
    struct Row {
        const char* name;
        ExfatEntrySet set;
        bool added;
    };
    // Each refused row differs from the plausible one in a single value, so a failure points at
    // one rule. The limits are tried from both sides where the heap ends: 10001 passes, 10002 does
    // not.
    const Row rows[] = {
        { "plausible", set_of("a.txt", 5, 10, true), true },
        { "empty name", set_of("", 5, 10, true), false },
        { "cluster 1", set_of("a.txt", 1, 10, true), false },
        { "size 0", set_of("a.txt", 5, 0, true), false },
        { "above 256 MiB", set_of("a.txt", 5, 0x10000001, true), false },
        { "live", set_of("a.txt", 5, 10, false), false },
        { "last cluster", set_of("a.txt", 10001, 10, true), true },
        { "past the heap", set_of("a.txt", 10002, 10, true), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExfatFoundItems found;
        add_exfat_item(row.set, "X:\\", std::nullopt, ExfatItemStatus::Del, found, &geometry, true);
        EXPECT_EQ(found.items.size(), row.added ? 1u : 0u);
    }
}

TEST(ExfatEntries, ScopeAndPlausibilityTests)
{
    EXPECT_TRUE(exfat_name_in_scope("X:\\Proj\\src\\a.c", "x:\\proj\\"));
    // Case folding turns "ß" into "ss", so simple lower-casing would not match here. The next
    // check shows that a scope must end at a folder boundary: "Proj" does not cover "Projects".
    EXPECT_TRUE(exfat_name_in_scope("X:\\Straße\\a", "x:\\STRASSE"));
    EXPECT_FALSE(exfat_name_in_scope("X:\\Projects\\a.c", "X:\\Proj"));
    struct Row {
        const char* name;
        bool plausible;
    };
    const Row names[] = { { "Deleted_", false }, { "CARVE_1.bin", false }, { "a:b", false }, { "Deleted", true },
        { "a\tb", true }, { "   ", false }, { " ok ", true } };
    for (const Row& row : names) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exfat_name_is_plausible(row.name), row.plausible);
    }
    std::string deep = "X:";
    for (int i = 0; i < 21; ++i)
        deep += "\\d" + std::to_string(i);
    EXPECT_FALSE(exfat_path_is_plausible(deep)); // 23 components
    // One folder inside another of the same name is allowed, as in the next line; two such pairs
    // in one path, a\a and b\b, are too many.
    EXPECT_FALSE(exfat_path_is_plausible("X:\\a\\a\\b\\b\\c"));
    EXPECT_TRUE(exfat_path_is_plausible("X:\\a\\a\\b"));
    EXPECT_TRUE(exfat_path_repeats_name("X:\\photos\\Photos"));
    EXPECT_FALSE(exfat_path_repeats_name("X:\\photos\\a.jpg"));
}

TEST(ExfatEntries, ShadowedCopiesAndLoopingFoldersAreDropped)
{
    auto item = [](std::string path, std::string name, std::uint32_t cluster, bool dir) {
        ExfatFoundItem out;
        out.path = std::move(path);
        out.name = std::move(name);
        out.first_cluster = cluster;
        out.is_dir = dir;
        return out;
    };
    // The second item has the first one's name, apart from case, and its cluster 9, so it is a
    // copy seen through another folder. The third has the same name but cluster 10, which makes it
    // another file. The last is a folder directly inside its namesake.
    std::vector<ExfatFoundItem> items { item("X:\\S\\f.txt", "f.txt", 9, false),
        item("X:\\S\\old\\F.TXT", "F.TXT", 9, false), item("X:\\S\\old\\f.txt", "f.txt", 10, false),
        item("X:\\S\\loop\\loop", "loop", 20, true) };
    drop_shadowed_exfat_items(items, "X:\\S");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "X:\\S\\f.txt");
    EXPECT_EQ(items[1].path, "X:\\S\\old\\f.txt");
}

TEST(ExfatEntries, FinalPlausibilityNeedsANamedDeletedItemInTheHeap)
{
    const ExfatGeometry geometry = small_geometry();
    ExfatFoundItem item;
    item.path = "X:\\a.txt";
    item.name = "a.txt";
    item.first_cluster = 5;
    item.size = 10;
    item.named = true;
    item.nameless = false;
    EXPECT_TRUE(exfat_item_plausible(geometry, item));
    // 16777217 bytes is refused although the heap's 10000 clusters of 4096 bytes could hold it, so
    // the bound is tighter than the heap.
    item.size = 4096ull * 4096 + 1;
    EXPECT_FALSE(exfat_item_plausible(geometry, item));
    // The size goes back to a good value first, so the status alone decides the last check.
    item.size = 10;
    item.status = ExfatItemStatus::Broken;
    EXPECT_FALSE(exfat_item_plausible(geometry, item));
}

} // namespace
} // namespace quillmar::exfat
