/*
 * Runs parse_fat_dir_entries over hand-built directory buffers and checks what it adds to the scan
 * state: found items, folders queued for reading and claimed clusters. The state is carried from
 * call to call, which is how a directory or folder met twice is recognised. The fixture supplies a
 * small geometry and an in-memory FAT for following live chains, while the directory slots are
 * passed in directly. The later tests cover the limits: the scope path, the queue size and the
 * folder depth.
 */
#include "fat/fat_dir_entries.h"

#include <gtest/gtest.h>

#include "fat/fat_test_image.h"

namespace quillmar::fat {
namespace {

using testing::join_entries;
using testing::long_entry;
using testing::short_entry;

std::vector<std::uint8_t> deleted(std::vector<std::uint8_t> entry)
{
    entry[0] = 0xE5;
    return entry;
}

// A FAT16 volume of 100 clusters whose FAT chains 20 -> 21 -> 22 (a live file) and leaves the rest free.
class ParseFatDirEntries : public ::testing::Test {
protected:
    // Sector 0 is reserved, the FAT fills bytes 512 to 1023 and data starts at 1024. With 100
    // clusters, the valid numbers run from 2 to 101.
    ParseFatDirEntries()
    {
        geometry.bytes_per_sector = 512;
        geometry.sectors_per_cluster = 1;
        geometry.fat_offset = 512;
        geometry.sectors_per_fat = 1;
        geometry.data_offset = 1024;
        geometry.cluster_size = 512;
        geometry.cluster_count = 100;
        geometry.fat_type = FatType::Fat16;
    }

    // FAT16 entries take two bytes, so cluster 20 sits at 512 + 40 and holds 21, cluster 21 at 512
    // + 42 holds 22, and 0xFFFF at 512 + 44 ends the chain. The image stops where the data area
    // would begin.
    static std::vector<std::uint8_t> make_image()
    {
        std::vector<std::uint8_t> bytes(1024, 0);
        bytes[512 + 40] = 21;
        bytes[512 + 42] = 22;
        bytes[512 + 44] = 0xFF;
        bytes[512 + 45] = 0xFF;
        return bytes;
    }

    FatDirContext context(std::optional<std::string_view> scope = std::nullopt)
    {
        return FatDirContext { geometry, reader, nullptr, scope, true };
    }

    FatGeometry geometry;
    // Must stay declared before reader, which is initialised from it; members are built in
    // declaration order.
    std::vector<std::uint8_t> image = make_image();
    platform::MemoryReader reader { image };
    FatScanState state;
};

// Covers a deleted file with a long name, a deleted folder, an empty deleted file and live entries
// in one buffer. Live entries never become items, but a live folder is queued and a live file
// claims clusters: 1500 bytes need three of 512, matching the chain from 20 to 22.
TEST_F(ParseFatDirEntries, DeletedEntriesBecomeItemsOnceAndFoldersAreQueuedOnce)
{
    const auto buffer = join_entries({
        long_entry(0x41, u"Old Photo.jpg", true),
        deleted(short_entry("OLDPHO~1JPG", 0x20, 5, 1234)),
        deleted(short_entry("OLDDIR     ", 0x10, 6, 0)),
        deleted(short_entry("EMPTY   TXT", 0x20, 0, 0)),
        short_entry("LIVEDIR    ", 0x10, 7, 0),
        short_entry("FARDIR     ", 0x10, 102, 0), // beyond cluster_count + 1
        short_entry("LIVE    BIN", 0x20, 20, 1500),
    });
    // The buffer is cluster 4, 32 slots past the FATs: its slots have the addresses 3 + 32 onwards.
    const std::uint64_t cluster_4 = geometry.cluster_offset(4);
    parse_fat_dir_entries(buffer, cluster_4, "E:\\", 0, context(), state);
    parse_fat_dir_entries(buffer, cluster_4, "E:\\", 0, context(), state); // the same directory seen twice

    ASSERT_EQ(state.items.size(), 3u);
    // The last number is the slot address of the short entry: it is slot 1 of the buffer, so 3 +
    // 32 + 1 = 36. The long-name part in slot 0 takes address 35 but makes no item.
    EXPECT_EQ(state.items[0], (FatFoundItem { "E:\\Old Photo.jpg", "Old Photo.jpg", 1234, 5, false, false, 36 }));
    EXPECT_EQ(state.items[1], (FatFoundItem { "E:\\#LDDIR", "#LDDIR", 0, 6, false, true, 37 }));
    EXPECT_EQ(state.items[2], (FatFoundItem { "E:\\#MPTY.TXT", "#MPTY.TXT", 0, 0, false, false, 38 }));

    std::vector<std::string> queued;
    for (const PendingFatDir& dir : state.queue)
        queued.push_back(dir.path);
    // A folder seen again is not queued again: each directory is read once.
    EXPECT_EQ(queued, (std::vector<std::string> { "E:\\#LDDIR", "E:\\LIVEDIR" }));
    for (const PendingFatDir& dir : state.queue)
        EXPECT_EQ(dir.depth, 1u) << dir.path;

    // Live files claim their whole chain; the empty file claims nothing.
    for (const std::uint32_t cluster : { 5u, 6u, 7u, 20u, 21u, 22u })
        EXPECT_TRUE(state.claimed_clusters.contains(cluster)) << cluster;
    EXPECT_FALSE(state.claimed_clusters.contains(0));
}

// The same slot is parsed under two directories with one state. Being dropped outside the scope
// must leave no trace that would hide the entry from the second call, where the directory lies
// below the scope.
TEST_F(ParseFatDirEntries, ScopeDropsDeletedEntriesOutsideIt)
{
    const auto buffer = join_entries({
        deleted(short_entry("INSIDE  TXT", 0x20, 5, 1)),
    });
    parse_fat_dir_entries(buffer, geometry.data_offset, "E:\\Other", 1, context("E:\\Photos"), state);
    EXPECT_TRUE(state.items.empty());
    parse_fat_dir_entries(buffer, geometry.data_offset, "E:\\Photos\\2024", 2, context("E:\\Photos"), state);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0].path, "E:\\Photos\\2024\\#NSIDE.TXT");
}

TEST_F(ParseFatDirEntries, QueueStopsGrowingAtItsLimit)
{
    // Raised from 100 so that the growing cluster numbers are not refused as out of range.
    geometry.cluster_count = 0x10000;
    for (std::uint32_t i = 0; i < max_pending_dirs + 5; ++i) {
        // Only the first cluster changes from round to round. A repeated cluster would count as a
        // folder already seen and the queue would not grow, although name, path and offset stay
        // the same.
        const auto buffer = join_entries({ short_entry("SUB        ", 0x10, 2 + i, 0) });
        parse_fat_dir_entries(buffer, geometry.data_offset, "E:\\", 0, context(), state);
    }
    EXPECT_EQ(state.queue.size(), max_pending_dirs);
}

// A folder is queued one level below the directory that holds it, so a directory at
// max_fat_dir_depth - 1 may still queue one at the limit, and a directory at the limit queues
// none.
TEST_F(ParseFatDirEntries, FoldersBelowTheDepthLimitAreNotQueued)
{
    const auto buffer = join_entries({ short_entry("SUB        ", 0x10, 7, 0) });
    struct Row {
        std::uint32_t directory_depth;
        bool queued;
    };
    for (const Row row : { Row { 0, true }, Row { max_fat_dir_depth - 1, true }, Row { max_fat_dir_depth, false } }) {
        SCOPED_TRACE(row.directory_depth);
        // Every row needs its own state, since cluster 7 would count as already seen after the
        // first row.
        FatScanState fresh;
        parse_fat_dir_entries(buffer, geometry.data_offset, "E:\\", row.directory_depth, context(), fresh);
        ASSERT_EQ(fresh.queue.size(), row.queued ? 1u : 0u);
        if (row.queued) {
            EXPECT_EQ(fresh.queue.front().depth, row.directory_depth + 1);
        }
    }
}

} // namespace
} // namespace quillmar::fat
