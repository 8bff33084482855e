// The key and the tree place of an exFAT deep-scan item.
#include "scan/exfat_item_place.h"

#include <gtest/gtest.h>

#include "exfat/source_key.h"

namespace quillmar::scan {
namespace {

// A named item with everything else at its defaults; each test then sets the fields its rows vary.
exfat::ExfatFoundItem item_at(std::string path)
{
    exfat::ExfatFoundItem item;
    item.path = std::move(path);
    item.named = true;
    item.nameless = false;
    return item;
}

TEST(ExfatItemPlace, SourceKeyByClusterChainOffsetAndValidLength)
{
    // Clusters 0 and 1 hold no data in exFAT, so the key falls back to "exfat:0" and the size,
    // dropping even the offset 9 and the chain flag of the second row. From cluster 2 on, a
    // nonzero offset stands between cluster and size.
    const struct {
        std::uint32_t first_cluster;
        std::uint32_t offset;
        bool no_fat_chain;
        std::uint64_t size;
        const char* key;
        // Last and with a default, so rows without a valid length can leave it out; an explicit 0
        // is a different case and does appear in the key.
        std::optional<std::uint64_t> valid_size {};
    } rows[] = {
        { 1, 0, false, 4096, "exfat:0:4096" },
        { 0, 9, true, 4096, "exfat:0:4096" },
        { 1234, 0, true, 100, "exfat:nc:1234:100" },
        { 1234, 7, true, 100, "exfat:nc:1234:7:100" },
        { 2, 0, false, 0, "exfat:fat:2:0" },
        { 4294967295u, 512, false, 18446744073709551615u, "exfat:fat:4294967295:512:18446744073709551615" },
        // The valid length follows the size only where it is below it, and then needs the offset before it.
        { 1234, 0, true, 100, "exfat:nc:1234:0:100:40", 40 },
        { 1234, 7, false, 100, "exfat:fat:1234:7:100:0", 0 },
        { 1234, 0, true, 100, "exfat:nc:1234:100", 100 },
        { 1234, 0, true, 100, "exfat:nc:1234:100", 900 },
        { 1, 0, false, 100, "exfat:0:100", 40 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        exfat::ExfatFoundItem item = item_at("E:\\a.bin");
        item.first_cluster = row.first_cluster;
        item.offset = row.offset;
        item.no_fat_chain = row.no_fat_chain;
        item.size = row.size;
        item.valid_size = row.valid_size;
        EXPECT_EQ(exfat_source_key(item), row.key);
        // Only keys that name a real cluster are read back; the short form carries no place to
        // find data at.
        if (row.first_cluster >= 2) {
            const auto read_back = exfat::parse_exfat_source_key(row.key);
            ASSERT_TRUE(read_back);
            // A valid length of 40 for size 100 comes back as 40, while 100 and 900 come back as
            // none, since neither is below the size.
            EXPECT_EQ(
                read_back->valid_size, row.valid_size && *row.valid_size < row.size ? row.valid_size : std::nullopt);
        }
    }
}

TEST(ExfatItemPlace, TreePathByDepthStatusAndName)
{
    // A quick scan puts items at their path on the drive, whatever their status, and drops a
    // leading "Lost Files". A deep scan sorts by status: Del goes below "Deleted", while Broken,
    // Lost and Coil go below "Extra Found Files". The folders of the original path are kept under
    // both.
    const struct {
        const char* path;
        exfat::ExfatItemStatus status;
        bool nameless;
        bool deep;
        const char* tree_path;
    } rows[] = {
        { "E:\\Users\\a.txt", exfat::ExfatItemStatus::Del, false, false, "/E/Users/a.txt" },
        { "E:\\Lost Files\\Users\\a.txt", exfat::ExfatItemStatus::Del, false, false, "/E/Users/a.txt" },
        { "E:\\RECOVER_00000900.dat", exfat::ExfatItemStatus::Lost, true, false, "/E/RECOVER_00000900.dat" },
        { "E:\\Users\\a.txt", exfat::ExfatItemStatus::Del, false, true, "/Lost Files/E/Deleted/Users/a.txt" },
        { "E:\\Users\\a.txt", exfat::ExfatItemStatus::Broken, false, true,
            "/Lost Files/E/Extra Found Files/Users/a.txt" },
        { "E:\\RECOVER_00000900.dat", exfat::ExfatItemStatus::Lost, true, true,
            "/Lost Files/E/Extra Found Files/RECOVER_00000900.dat" },
        { "E:\\Docs\\notes.TXT", exfat::ExfatItemStatus::Coil, true, true,
            "/Lost Files/E/Extra Found Files/Docs/notes.TXT" },
    };
    for (const auto& row : rows) {
        // The same path occurs in quick and deep rows, so the mode is added to tell a failing row
        // apart.
        SCOPED_TRACE(std::string(row.path) + (row.deep ? " deep" : " quick"));
        exfat::ExfatFoundItem item = item_at(row.path);
        item.status = row.status;
        item.nameless = row.nameless;
        item.named = !row.nameless;
        EXPECT_EQ(exfat_item_tree_path(item, 'E', row.deep), row.tree_path);
    }
}

} // namespace
} // namespace quillmar::scan
