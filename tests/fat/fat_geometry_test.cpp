/*
 * Builds boot sectors field by field and checks how they are turned into a volume geometry, then
 * how sectors and clusters are read through that geometry. A test fills a BootFields, boot_sector
 * lays it out as bytes through put, and the result goes either straight to decode_fat_bpb or,
 * grown into a whole image, behind a reader for parse_fat_bpb. Expected offsets and counts are
 * written as sums, so each term can be matched to a region of the volume. Nothing is shared
 * between the tests.
 */
#include "fat/fat_geometry.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::fat {
namespace {

using core::ErrorCode;
using quillmar::testing::IsError;
using quillmar::testing::IsErrorWith;

// The defaults describe no complete volume: both totals and both FAT sizes are zero, so a test
// sets one of each pair before it expects a successful decode.
struct BootFields {
    std::uint16_t bytes_per_sector { 512 };
    std::uint8_t sectors_per_cluster { 4 };
    std::uint16_t reserved { 1 };
    std::uint8_t fats { 2 };
    std::uint16_t root_entries { 512 };
    std::uint16_t total16 { 0 };
    std::uint16_t fat_size16 { 0 };
    std::uint32_t total32 { 0 };
    std::uint32_t fat_size32 { 0 };
    std::uint32_t root_cluster { 0 };
    const char* oem { "mkfs.fat" };
};

// Stores the lowest byte first, as FAT fields are on disk: 40000 is 0x9C40, so width 2 at offset
// 19 gives 0x40 then 0x9C. The target must already reach offset + width, because nothing is grown
// here.
void put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> boot_sector(const BootFields& f)
{
    // Stays at 512 bytes even when the fields name larger sectors; tests that need more resize the
    // result.
    std::vector<std::uint8_t> bytes(512, 0);
    // Copies exactly eight bytes, so every oem string has to be at least that long, which is why
    // the short names are padded with spaces.
    std::memcpy(bytes.data() + 3, f.oem, 8);
    put(bytes, 11, f.bytes_per_sector, 2);
    bytes[13] = f.sectors_per_cluster;
    put(bytes, 14, f.reserved, 2);
    bytes[16] = f.fats;
    put(bytes, 17, f.root_entries, 2);
    put(bytes, 19, f.total16, 2);
    put(bytes, 22, f.fat_size16, 2);
    put(bytes, 32, f.total32, 4);
    put(bytes, 36, f.fat_size32, 4);
    put(bytes, 44, f.root_cluster, 4);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    return bytes;
}

TEST(DecodeFatBpb, Fat16WithSixteenBitTotal)
{
    // 40000 sectors, 4 per cluster, 512 root entries (32 sectors), 2 FATs of 40 sectors.
    BootFields fields;
    fields.total16 = 40000;
    fields.fat_size16 = 40;
    const auto geometry = decode_fat_bpb(boot_sector(fields), 0);
    ASSERT_TRUE(geometry.has_value()) << geometry.error().message;
    EXPECT_EQ(geometry->fat_type, FatType::Fat16);
    // 39887 sectors remain for data, and the division drops the incomplete last cluster: 9971.
    // That lies between 4085 and 65524, the range that makes a volume FAT16.
    EXPECT_EQ(geometry->cluster_count, (40000u - 1 - 80 - 32) / 4);
    EXPECT_EQ(geometry->fat_offset, 512u);
    // The data offset is where the fixed root region starts, at sector 81, and not where cluster 2
    // starts. Cluster 2 follows the 32 root sectors, at sector 113.
    EXPECT_EQ(geometry->data_offset, (1u + 80) * 512);
    EXPECT_EQ(geometry->cluster_size, 2048u);
    EXPECT_EQ(geometry->root_region_bytes(), 512u * 32);
    // The boot sector holds 0 here; a volume with a fixed root region still gets root cluster 2.
    EXPECT_EQ(geometry->root_cluster, 2u);
    EXPECT_EQ(geometry->cluster_offset(2), geometry->data_offset + 512 * 32);
}

TEST(DecodeFatBpb, Fat12AndFat32AreRecognised)
{
    BootFields fat12;
    fat12.sectors_per_cluster = 1;
    fat12.root_entries = 224;
    fat12.total16 = 2880;
    fat12.fat_size16 = 9;
    // The size passed equals the 2880 sectors the fields claim, so an image that exactly fits is
    // accepted.
    const auto small = decode_fat_bpb(boot_sector(fat12), 2880 * 512);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->fat_type, FatType::Fat12);
    // 224 root entries of 32 bytes take 14 sectors, which leaves 2847 clusters, below the FAT12
    // limit of 4085.
    EXPECT_EQ(small->cluster_count, 2880u - 1 - 18 - 14);

    BootFields fat32;
    fat32.sectors_per_cluster = 1;
    fat32.reserved = 32;
    fat32.root_entries = 0;
    fat32.total32 = 200000;
    fat32.fat_size32 = 1550;
    fat32.root_cluster = 2;
    const auto large = decode_fat_bpb(boot_sector(fat32), 0);
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(large->is_fat32());
    EXPECT_EQ(large->sectors_per_fat, 1550u);
    // 196868 clusters, well above the 65525 from which a volume counts as FAT32.
    EXPECT_EQ(large->cluster_count, 200000u - 32 - 3100);
    EXPECT_EQ(large->root_region_bytes(), 0u);
    // With no fixed root region the first cluster begins right at the data offset.
    EXPECT_EQ(large->cluster_offset(2), large->data_offset);
}

TEST(DecodeFatBpb, RejectsWhatIsNoFatLayout)
{
    struct Row {
        const char* name;
        BootFields fields;
        std::uint64_t volume_size;
        ErrorCode code;
        const char* message;
    };
    BootFields base;
    base.total16 = 40000;
    base.fat_size16 = 40;
    // Each row changes one field in a copy of a valid layout, so the error can come from that
    // field alone.
    auto with = [&](auto change) {
        BootFields f = base;
        change(f);
        return f;
    };
    // Clearing total16 is enough for the "no total" row because total32 is already zero. In the
    // last row the fields are valid, but 81 sectors is just where the FATs end, so nothing is left
    // for the root region or data.
    const std::vector<Row> rows {
        { "NTFS", with([](BootFields& f) { f.oem = "NTFS    "; }), 0, ErrorCode::BadSignature, "not a FAT volume" },
        { "exFAT", with([](BootFields& f) { f.oem = "EXFAT   "; }), 0, ErrorCode::BadSignature, "not a FAT volume" },
        { "zero sector size", with([](BootFields& f) { f.bytes_per_sector = 0; }), 0, ErrorCode::Corrupt,
            "invalid FAT BPB" },
        { "zero cluster size", with([](BootFields& f) { f.sectors_per_cluster = 0; }), 0, ErrorCode::Corrupt,
            "invalid FAT BPB" },
        { "no total", with([](BootFields& f) { f.total16 = 0; }), 0, ErrorCode::Corrupt, "invalid FAT BPB" },
        { "image ends at the data", base, 81 * 512, ErrorCode::Corrupt, "FAT layout exceeds volume size" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(decode_fat_bpb(boot_sector(row.fields), row.volume_size), IsErrorWith(row.code, row.message));
    }
    // A device that reports no length passes the layout test.
    EXPECT_TRUE(decode_fat_bpb(boot_sector(base), 0).has_value());
}

TEST(DecodeFatBpb, EveryTruncationFailsCleanly)
{
    BootFields fields;
    fields.total16 = 40000;
    fields.fat_size16 = 40;
    const auto bytes = boot_sector(fields);
    // 48 is the end of the root cluster field, four bytes at offset 44. Any shorter prefix must be
    // refused, even for this FAT16 layout.
    for (std::size_t cut = 0; cut < 48; ++cut)
        EXPECT_THAT(decode_fat_bpb(core::Bytes(bytes).first(cut), 0), IsError(ErrorCode::Corrupt));
}

TEST(ReadFatCluster, ValidClustersRunToClusterCountPlusOne)
{
    // A small FAT16-style volume held in memory: 8 clusters of one 512-byte sector each after a 1-sector root.
    BootFields fields;
    fields.sectors_per_cluster = 1;
    fields.reserved = 1;
    fields.fats = 1;
    fields.root_entries = 16;
    // Boot sector, FAT, root and eight data sectors make 11. Cluster 9 therefore lies at sector 3
    // + (9 - 2) = 10.
    fields.total16 = 1 + 1 + 1 + 8;
    fields.fat_size16 = 1;
    std::vector<std::uint8_t> image = boot_sector(fields);
    image.resize(11 * 512, 0);
    image[10 * 512] = 0x99; // first byte of cluster 9, the last data cluster
    platform::MemoryReader reader(image);
    const auto geometry = parse_fat_bpb(reader);
    ASSERT_TRUE(geometry.has_value()) << geometry.error().message;
    ASSERT_EQ(geometry->cluster_count, 8u);

    const auto last = read_fat_cluster(*geometry, reader, 9);
    ASSERT_TRUE(last.has_value()) << last.error().message;
    EXPECT_EQ((*last)[0], 0x99);
    // Numbering starts at 2, so 0 and 1 name no data, and eight clusters end at 9. Cluster 10 is
    // the first one past them.
    EXPECT_THAT(read_fat_cluster(*geometry, reader, 0), IsErrorWith(ErrorCode::OutOfRange, "cluster 0 out of range"));
    EXPECT_THAT(read_fat_cluster(*geometry, reader, 1), IsErrorWith(ErrorCode::OutOfRange, "cluster 1 out of range"));
    EXPECT_THAT(read_fat_cluster(*geometry, reader, 10), IsErrorWith(ErrorCode::OutOfRange, "cluster 10 out of range"));
}

TEST(ReadFatAligned, ChecksAlignmentAndVolumeEnd)
{
    BootFields fields;
    fields.total16 = 40000;
    fields.fat_size16 = 40;
    std::vector<std::uint8_t> image = boot_sector(fields);
    image.resize(100 * 512, 0);
    platform::MemoryReader reader(image);
    // The source has 100 sectors where the fields claim 40000. Decoding still succeeds because the
    // data offset, sector 81, lies inside it.
    auto geometry = *decode_fat_bpb(image, image.size());

    // A length of zero is answered before alignment is looked at, so offset 1 is no error here.
    EXPECT_TRUE(read_fat_aligned(geometry, reader, 1, 0)->empty());
    EXPECT_THAT(
        read_fat_aligned(geometry, reader, 1, 512), IsErrorWith(ErrorCode::InvalidArgument, "unaligned volume offset"));
    EXPECT_THAT(
        read_fat_aligned(geometry, reader, 512, 100), IsErrorWith(ErrorCode::InvalidArgument, "unaligned read length"));
    // Only the second of the two sectors lies beyond the 100, and the whole read is still refused.
    EXPECT_THAT(
        read_fat_aligned(geometry, reader, 99 * 512, 1024), IsErrorWith(ErrorCode::OutOfRange, "read past volume end"));
    // This offset is a multiple of 512, so it passes the alignment check, but adding 512 wraps to
    // 0. A plain comparison of the sum with the volume size would let it through.
    EXPECT_THAT(read_fat_aligned(geometry, reader, UINT64_MAX - 511, 512),
        IsErrorWith(ErrorCode::OutOfRange, "read past volume end"));
    geometry.volume_size = 0; // a device that reports no length: the source's end decides
    EXPECT_THAT(read_fat_aligned(geometry, reader, 99 * 512, 1024),
        IsErrorWith(ErrorCode::Truncated, "failed to fill whole buffer"));
}

// A device with 4096-byte sectors: reads that are not whole sectors fail.
class FourKibSectorReader final : public platform::RandomAccessReader {
public:
    explicit FourKibSectorReader(core::Bytes bytes)
        : m_inner(bytes)
    {
    }
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // A 512-byte read fails even at offset 0, which rules out the usual sector size for the
        // boot sector.
        if (offset % 4096 != 0 || out.size() % 4096 != 0)
            return core::fail(ErrorCode::Io, "invalid parameter");
        return m_inner.read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_inner.size_bytes(); }

private:
    platform::MemoryReader m_inner;
};

TEST(ReadFatBootSector, FallsBackToFourKibAndFailsWithoutEither)
{
    BootFields fields;
    fields.bytes_per_sector = 4096;
    fields.sectors_per_cluster = 1;
    fields.total16 = 1000;
    fields.fat_size16 = 1;
    std::vector<std::uint8_t> image = boot_sector(fields);
    image.resize(1000 * 4096, 0);
    FourKibSectorReader device(image);
    EXPECT_EQ(read_fat_boot_sector(device)->size(), 4096u);
    EXPECT_EQ(parse_fat_bpb(device)->bytes_per_sector, 4096u);

    // Too short for a 512-byte read as well as for a 4096-byte one, so both attempts fail and
    // parse_fat_bpb passes the same error on.
    std::vector<std::uint8_t> short_source(100, 0);
    platform::MemoryReader reader(short_source);
    EXPECT_THAT(read_fat_boot_sector(reader), IsErrorWith(ErrorCode::Io, "cannot read boot sector"));
    EXPECT_THAT(parse_fat_bpb(reader), IsErrorWith(ErrorCode::Io, "cannot read boot sector"));
}

} // namespace
} // namespace quillmar::fat
