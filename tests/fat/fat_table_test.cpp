/*
 * Checks the decoding of FAT entries, the loading of the table cache and the following of cluster
 * chains, on small volumes built in memory. A test plants entries with set, then wraps the image
 * in a reader and asks for them back; where a null table is passed, the answer has to come from
 * sector reads instead of the cache. Geometry and image are separate fields, so a test can make
 * them disagree to describe a damaged volume.
 */
#include "fat/fat_table.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::fat {
namespace {

using core::ErrorCode;

// A FAT-only volume in memory: sector 0 boot (unused), FAT from sector 1; geometry set by hand.
struct TableVolume {
    FatGeometry geometry;
    std::vector<std::uint8_t> image;

    // The image ends where the data area would begin, so clusters have numbers but no bytes behind
    // them. With 6 FAT sectors of 512 bytes it is 3584 bytes long, which is enough for code that
    // reads the FAT alone.
    TableVolume(FatType type, std::uint32_t cluster_count, std::uint64_t fat_sectors, std::uint64_t sector = 512)
    {
        geometry.bytes_per_sector = sector;
        geometry.sectors_per_cluster = 1;
        geometry.reserved_sectors = 1;
        geometry.fat_count = 1;
        geometry.sectors_per_fat = fat_sectors;
        geometry.fat_offset = sector;
        geometry.data_offset = sector * (1 + fat_sectors);
        geometry.cluster_size = sector;
        geometry.cluster_count = cluster_count;
        geometry.fat_type = type;
        image.assign(geometry.data_offset, 0);
        geometry.volume_size = image.size();
    }

    // Changes one entry and leaves its neighbours intact. There is no bounds check, so the
    // cluster's entry must lie inside the FAT sectors given to the constructor.
    void set(std::uint32_t cluster, std::uint32_t value)
    {
        const FatEntryPosition position = fat_entry_position(geometry.fat_type, cluster);
        std::uint8_t* p = image.data() + geometry.fat_offset + position.offset;
        switch (geometry.fat_type) {
        case FatType::Fat12:
            // An odd entry shares its first byte with the even entry before it, whose bits in the
            // low nibble are kept. 0x123 puts 3 in the high nibble of p[0] and 0x12 in p[1].
            if ((cluster & 1) != 0) {
                p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | ((value & 0x0F) << 4));
                p[1] = static_cast<std::uint8_t>(value >> 4);
            } else {
                // An even entry shares its second byte with the odd entry after it. 0xABC stores
                // 0xBC in p[0] and 0xA in the low nibble of p[1].
                p[0] = static_cast<std::uint8_t>(value);
                p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
            }
            return;
        case FatType::Fat16:
            p[0] = static_cast<std::uint8_t>(value);
            p[1] = static_cast<std::uint8_t>(value >> 8);
            return;
        case FatType::Fat32:
            // All 32 bits are stored, lowest byte first, so a test can also set the top four bits
            // that a reader has to ignore.
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<std::uint8_t>(value >> (8 * i));
            return;
        }
    }
};

TEST(FatEntries, TwelveBitEntriesDecodeFromCacheAndFromSectors)
{
    TableVolume volume(FatType::Fat12, 2000, 6);
    // Entries 340 and 341 share bytes 510..512, so entry 341 straddles the first two FAT sectors.
    volume.set(2, 0x003);
    volume.set(3, 0xFFF);
    volume.set(340, 0xABC);
    volume.set(341, 0x123);
    volume.set(342, 0xFF7);
    platform::MemoryReader reader(volume.image);
    const auto cache = load_fat_table_cache(volume.geometry, reader);
    ASSERT_TRUE(cache.has_value());
    // Both passes expect the same values, so the cached and uncached paths cannot drift apart
    // unnoticed.
    for (const FatTableCache* table : { &*cache, static_cast<const FatTableCache*>(nullptr) }) {
        SCOPED_TRACE(table != nullptr ? "cached" : "sector reads");
        EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 2, table), 0x003u);
        EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 3, table), 0xFFFu);
        EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 340, table), 0xABCu);
        EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 341, table), 0x123u);
        EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 342, table), 0xFF7u);
    }
    // 0xFF7 is the FAT12 bad-cluster mark and 0xFF8 starts the end-of-chain range, which leaves
    // 0xFF6 as the highest link. FAT16 has wider entries, so there 0xFF8 is an ordinary cluster
    // number.
    EXPECT_TRUE(is_end_of_chain(FatType::Fat12, 0xFF8));
    EXPECT_FALSE(is_next_cluster_link(FatType::Fat12, 0xFF7));
    EXPECT_TRUE(is_next_cluster_link(FatType::Fat12, 0xFF6));
    EXPECT_TRUE(is_next_cluster_link(FatType::Fat16, 0xFF8));
}

TEST(FatEntries, Fat32EntriesAreMaskedAndEntriesPastTheCacheAreReadFromTheVolume)
{
    TableVolume volume(FatType::Fat32, 1000, 8);
    volume.set(2, 0xFFFFFFFF);
    volume.set(200, 0xF0000005);
    platform::MemoryReader reader(volume.image);
    EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 2, nullptr), 0x0FFFFFFFu);
    EXPECT_TRUE(is_end_of_chain(FatType::Fat32, 0x0FFFFFFF));
    // 400 bytes cover entries 0 to 99, while entry 200 starts at byte 800. The cache is all zeros,
    // so a result of 5 can only have come from the volume, with the top nibble 0xF masked off.
    const FatTableCache short_cache { std::vector<std::uint8_t>(400, 0), FatType::Fat32 };
    EXPECT_EQ(*read_fat_entry(volume.geometry, reader, 200, &short_cache), 5u);
}

TEST(FatEntries, OddSectorSizeThatSplitsAnEntryIsCorrupt)
{
    // Entry 255 takes bytes 510 and 511, but a 511-byte sector ends with byte 510. The second FAT
    // sector keeps the entry inside the table, so the split is the only thing wrong.
    TableVolume volume(FatType::Fat16, 100, 2, 511);
    platform::MemoryReader reader(volume.image);
    EXPECT_THAT(read_fat_entry(volume.geometry, reader, 255, nullptr),
        quillmar::testing::IsErrorWith(ErrorCode::Corrupt, "FAT16 entry out of sector"));
}

TEST(FatTableCache, TooLargeOrUnreadableFatIsNotCached)
{
    TableVolume volume(FatType::Fat32, 1000, 8);
    platform::MemoryReader reader(volume.image);
    FatGeometry huge = volume.geometry;
    // One sector more than the cache limit allows.
    huge.sectors_per_fat = max_cached_fat_bytes / 512 + 1;
    EXPECT_FALSE(load_fat_table_cache(huge, reader).has_value());
    FatGeometry past_end = volume.geometry;
    // 100 sectors would need 51200 bytes after the boot sector, but the whole image has 4608.
    past_end.sectors_per_fat = 100;
    EXPECT_FALSE(load_fat_table_cache(past_end, reader).has_value());
    FatGeometry empty = volume.geometry;
    // A FAT without sectors gives no cache at all, not an empty one.
    empty.sectors_per_fat = 0;
    EXPECT_FALSE(load_fat_table_cache(empty, reader).has_value());
}

TEST(FollowFatChain, StopsAtMarksLoopsAndTheClusterRange)
{
    TableVolume volume(FatType::Fat16, 100, 1);
    volume.set(2, 3);
    volume.set(3, 4);
    volume.set(4, 0xFFFF);
    volume.set(10, 11);
    volume.set(11, 12);
    volume.set(12, 10); // loops back
    volume.set(20, 101); // 101 = cluster_count + 1, the last valid cluster
    // Cluster 102 is one past the valid range, so the chain from 20 must keep 101 and stop there.
    volume.set(101, 102);
    // 1 lies below the first data cluster and 0xFFF7 is the bad-cluster mark; neither is followed,
    // and the cluster holding it stays in the chain.
    volume.set(30, 1);
    volume.set(40, 0xFFF7);
    platform::MemoryReader reader(volume.image);
    const auto cache = load_fat_table_cache(volume.geometry, reader);
    for (const FatTableCache* table : { &*cache, static_cast<const FatTableCache*>(nullptr) }) {
        SCOPED_TRACE(table != nullptr ? "cached" : "sector reads");
        EXPECT_EQ(*follow_fat_chain(volume.geometry, reader, 2, table), (std::vector<std::uint32_t> { 2, 3, 4 }));
        EXPECT_EQ(*follow_fat_chain(volume.geometry, reader, 10, table), (std::vector<std::uint32_t> { 10, 11, 12 }));
        EXPECT_EQ(*follow_fat_chain(volume.geometry, reader, 20, table), (std::vector<std::uint32_t> { 20, 101 }));
        EXPECT_EQ(*follow_fat_chain(volume.geometry, reader, 30, table), (std::vector<std::uint32_t> { 30 }));
        EXPECT_EQ(*follow_fat_chain(volume.geometry, reader, 40, table), (std::vector<std::uint32_t> { 40 }));
        // A start outside 2 to 101 is a successful result with no clusters, not an error.
        EXPECT_TRUE(follow_fat_chain(volume.geometry, reader, 1, table)->empty());
        EXPECT_TRUE(follow_fat_chain(volume.geometry, reader, 102, table)->empty());
    }
}

TEST(FollowFatChain, LongChainIsCutAtTheLimit)
{
    // Two reserved entries come on top of the 70000 clusters, at 4 bytes each. The 280008 bytes
    // are rounded up to 547 sectors.
    TableVolume volume(FatType::Fat32, 70000, (70002 * 4 + 511) / 512);
    for (std::uint32_t cluster = 2; cluster < 70001; ++cluster)
        volume.set(cluster, cluster + 1);
    // The chain is well formed and ends on the last cluster, so its length is the sole reason to
    // cut it. The volume has to stay larger than max_chain_clusters for that.
    volume.set(70001, 0x0FFFFFFF);
    platform::MemoryReader reader(volume.image);
    const auto cache = load_fat_table_cache(volume.geometry, reader);
    const auto chain = follow_fat_chain(volume.geometry, reader, 2, &*cache);
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->size(), max_chain_clusters);
    // The links run without gaps from cluster 2, so the last cluster kept shows that the front of
    // the chain survives.
    EXPECT_EQ(chain->back(), 2 + max_chain_clusters - 1);
}

TEST(FollowFatChain, EntryReadErrorIsReturned)
{
    TableVolume volume(FatType::Fat16, 100, 1);
    volume.set(2, 3);
    // Entries 2 and 3 occupy bytes 516 to 519 and are still present; the error arises because the
    // sector around them is incomplete.
    volume.image.resize(600); // the FAT sector is cut short
    volume.geometry.volume_size = 0;
    platform::MemoryReader reader(volume.image);
    EXPECT_THAT(
        follow_fat_chain(volume.geometry, reader, 2, nullptr), quillmar::testing::IsError(ErrorCode::Truncated));
}

} // namespace
} // namespace quillmar::fat
