/*
 * Checks how the layout of an NTFS volume is worked out from its boot sector and its MFT. Most
 * cases build a small valid sector with boot_sector, spoil at most one property of it and decode
 * it from memory. The last test goes through a reader over a whole volume image instead, because
 * the valid length of the MFT is not stored in the boot sector.
 */
#include "ntfs/volume_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs_builders.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsError;
using testing::ByteVector;

// The two parameters are the size bytes with a double meaning: small values are plain counts, high
// values are negative powers of two. The other fields stay fixed and valid, so a refusal can be
// traced to what the test changed.
ByteVector boot_sector(std::uint8_t sectors_per_cluster, std::uint8_t record_byte)
{
    ByteVector sector(512);
    std::copy_n("NTFS    ", 8, sector.begin() + 3);
    testing::put_u16(sector, 11, 512);
    sector[13] = sectors_per_cluster;
    testing::put_u64(sector, 40, 1 << 20);
    testing::put_u64(sector, 48, 4);
    testing::put_u64(sector, 56, 8);
    sector[64] = record_byte;
    testing::put_u64(sector, 72, 0xABCD);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

TEST(VolumeData, DecodesBootSectorAndRecordSizeRule)
{
    // 0xF6 is -10 as a signed byte, so a file record has 2^10 = 1024 bytes, whatever the cluster
    // size.
    const auto data = decode_ntfs_boot_sector(boot_sector(8, 0xF6));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->bytes_per_cluster, 4096u);
    EXPECT_EQ(data->bytes_per_file_record_segment, 1024u);
    EXPECT_EQ(data->mft_start_lcn, 4u);
    EXPECT_EQ(data->mft2_start_lcn, 8u);
    EXPECT_EQ(data->total_clusters, (1u << 20) / 8);
    EXPECT_EQ(data->volume_serial_number, 0xABCDu);
    // A positive 1 counts clusters: 1 * 8 * 512 = 4096 bytes.
    EXPECT_EQ(decode_ntfs_boot_sector(boot_sector(8, 1))->bytes_per_file_record_segment, 4096u);
    // 0xF4 is -12 as a signed byte, which gives 2^12 sectors of 512 bytes, or 2 MiB per cluster.
    EXPECT_EQ(decode_ntfs_boot_sector(boot_sector(0xF4, 0xF6))->bytes_per_cluster, 512u << 12);

    struct Row {
        std::uint32_t segment;
        std::uint32_t record_size;
    };
    // Segments below 1024 bytes are raised to 1024; larger ones are kept.
    for (Row row : { Row { 512, 1024 }, Row { 1024, 1024 }, Row { 4096, 4096 } }) {
        NtfsVolumeData volume;
        volume.bytes_per_file_record_segment = row.segment;
        EXPECT_EQ(geometry_of(volume).record_size, row.record_size);
    }
}

TEST(VolumeData, RefusesDamagedBootSectors)
{
    ByteVector no_marker = boot_sector(8, 0xF6);
    no_marker[511] = 0;
    ByteVector other_system = boot_sector(8, 0xF6);
    other_system[3] = 'X';
    ByteVector mft_outside = boot_sector(8, 0xF6);
    // Cluster 2^40 lies far past the volume's 131072 clusters.
    testing::put_u64(mft_outside, 48, 1ull << 40);
    EXPECT_THAT(decode_ntfs_boot_sector(no_marker), IsError(core::ErrorCode::BadSignature));
    EXPECT_THAT(decode_ntfs_boot_sector(other_system), IsError(core::ErrorCode::BadSignature));
    EXPECT_THAT(decode_ntfs_boot_sector(boot_sector(3, 0xF6)), IsError(core::ErrorCode::Corrupt));
    EXPECT_THAT(decode_ntfs_boot_sector(boot_sector(8, 0x00)), IsError(core::ErrorCode::Corrupt));
    EXPECT_THAT(decode_ntfs_boot_sector(mft_outside), IsError(core::ErrorCode::Corrupt));
    // The temporary sector lives until the full expression ends, so the 100-byte view stays valid
    // during the call. Its size is reported ahead of the absent end marker.
    EXPECT_THAT(
        decode_ntfs_boot_sector(core::Bytes(boot_sector(8, 0xF6).data(), 100)), IsError(core::ErrorCode::Truncated));
}

TEST(VolumeData, ReadsValidLengthFromTheMftRecord)
{
    testing::TestVolume volume(64, { { 4, 8 } });
    const ByteVector image = volume.image();
    platform::MemoryReader reader(image);
    const auto data = ntfs_volume_data(reader);
    ASSERT_TRUE(data.has_value());
    // The 8 from the run given above, times 1024 bytes per cluster, is 8192.
    EXPECT_EQ(data->mft_valid_data_length, 8u * 1024);
    EXPECT_EQ(geometry_of(*data).bytes_per_cluster, 1024u);
}

} // namespace
} // namespace quillmar::ntfs
