// Boot-sector decoding and the aligned reads of a FAT volume.
#include "fat/fat_geometry.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.h"

namespace quillmar::fat {

using core::ErrorCode;

namespace {

// Turns a volume's boot sector into a FatGeometry and makes bounds-checked reads with it.
// parse_fat_bpb passes the sector and the source's length to decode_fat_bpb, which checks the
// fields, chooses the FAT type and works out where the FATs and the data begin. Later reads take
// that geometry: read_fat_cluster turns a cluster number into a byte offset, and read_fat_aligned
// checks the range and fills a buffer. Nothing is kept between calls, so the caller must pair a
// geometry with the volume it came from.
constexpr std::size_t boot_sector_bytes = 512;
constexpr std::size_t large_boot_sector_bytes = 4096;
// The FAT32 fields end with the root cluster at 44..47.
constexpr std::size_t bpb_minimum_bytes = 48;

// The BIOS parameter block (offsets from the sector start). FAT12/16 volumes keep other fields at 0x24..0x2f; they
// are read as the FAT32 fields and used only when the 16-bit FAT size is 0.
struct FatBootSector {
    core::Bytes oem_name; // 0x03 after the 3-byte jump
    std::uint16_t bytes_per_sector { 0 }; // 0x0b
    std::uint8_t sectors_per_cluster { 0 }; // 0x0d
    std::uint16_t reserved_sector_count { 0 }; // 0x0e
    std::uint8_t number_of_fats { 0 }; // 0x10
    std::uint16_t root_entry_count { 0 }; // 0x11
    std::uint16_t total_sectors_16 { 0 }; // 0x13
    std::uint8_t media { 0 }; // 0x15
    std::uint16_t fat_size_16 { 0 }; // 0x16
    std::uint16_t sectors_per_track { 0 }; // 0x18
    std::uint16_t number_of_heads { 0 }; // 0x1a
    std::uint32_t hidden_sectors { 0 }; // 0x1c
    std::uint32_t total_sectors_32 { 0 }; // 0x20
    std::uint32_t fat_size_32 { 0 }; // 0x24
    std::uint16_t ext_flags { 0 }; // 0x28
    std::uint16_t file_system_version { 0 }; // 0x2a
    std::uint32_t root_cluster { 0 }; // 0x2c
};

// Reads in on-disk order, since each call moves the reader on: leaving out or swapping a field of
// another width shifts those after it. The last field ends at 0x2c + 4 = 48, which is
// bpb_minimum_bytes.
core::Result<FatBootSector> read_boot_sector_fields(core::ByteReader reader)
{
    FatBootSector boot;
    TRY_VOID(reader.skip(3));
    boot.oem_name = TRY(reader.bytes(8));
    boot.bytes_per_sector = TRY(reader.u16_le());
    boot.sectors_per_cluster = TRY(reader.u8());
    boot.reserved_sector_count = TRY(reader.u16_le());
    boot.number_of_fats = TRY(reader.u8());
    boot.root_entry_count = TRY(reader.u16_le());
    boot.total_sectors_16 = TRY(reader.u16_le());
    boot.media = TRY(reader.u8());
    boot.fat_size_16 = TRY(reader.u16_le());
    boot.sectors_per_track = TRY(reader.u16_le());
    boot.number_of_heads = TRY(reader.u16_le());
    boot.hidden_sectors = TRY(reader.u32_le());
    boot.total_sectors_32 = TRY(reader.u32_le());
    boot.fat_size_32 = TRY(reader.u32_le());
    boot.ext_flags = TRY(reader.u16_le());
    boot.file_system_version = TRY(reader.u16_le());
    boot.root_cluster = TRY(reader.u32_le());
    return boot;
}

} // namespace

std::uint64_t FatGeometry::root_region_bytes() const
{
    // A default-made geometry has a sector size of 0, which would divide by zero below.
    if (is_fat32() || bytes_per_sector == 0)
        return 0;
    const std::uint64_t raw = std::uint64_t { root_entry_count } * 32;
    // Rounds up to whole sectors: with 512-byte sectors, 100 entries take 3200 bytes, which
    // becomes 7 sectors or 3584 bytes.
    return (raw + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
}

bool FatGeometry::is_valid_cluster(std::uint64_t cluster) const
{
    return cluster >= first_data_cluster && cluster < cluster_end();
}

std::uint64_t FatGeometry::cluster_offset(std::uint32_t cluster) const
{
    // The cluster must be at least 2, or the subtraction wraps. With data_offset 205312, a root
    // region of 16384 and 2048-byte clusters, cluster 2 lies at 221696 and cluster 5 at 227840.
    return data_offset + root_region_bytes() + (std::uint64_t { cluster } - first_data_cluster) * cluster_size;
}

core::Result<FatGeometry> decode_fat_bpb(core::Bytes boot, std::uint64_t volume_size)
{
    // Done before the length check, so a short sector of 11 bytes or more that names another file
    // system is still reported as not FAT rather than corrupt.
    if (boot.size() >= 11) {
        const auto oem = boot.subspan(3, 8);
        if (std::memcmp(oem.data(), "NTFS    ", 8) == 0 || std::memcmp(oem.data(), "EXFAT   ", 8) == 0)
            return core::fail(ErrorCode::BadSignature, "not a FAT volume");
    }
    if (boot.size() < bpb_minimum_bytes)
        return core::fail(ErrorCode::Corrupt, "invalid FAT BPB");
    const FatBootSector bpb = TRY(read_boot_sector_fields(core::ByteReader(boot)));

    FatGeometry geometry;
    geometry.volume_size = volume_size;
    geometry.bytes_per_sector = bpb.bytes_per_sector;
    geometry.sectors_per_cluster = bpb.sectors_per_cluster;
    // Both values are divisors further down, so zero has to be refused here.
    if (geometry.bytes_per_sector == 0 || geometry.sectors_per_cluster == 0)
        return core::fail(ErrorCode::Corrupt, "invalid FAT BPB");
    geometry.reserved_sectors = bpb.reserved_sector_count;
    geometry.fat_count = bpb.number_of_fats;
    geometry.root_entry_count = bpb.root_entry_count;
    // The 32-bit count is used only when the 16-bit one is 0.
    const std::uint64_t total_sectors = bpb.total_sectors_16 != 0 ? bpb.total_sectors_16 : bpb.total_sectors_32;
    if (total_sectors == 0)
        return core::fail(ErrorCode::Corrupt, "invalid FAT BPB");

    // A FAT size in the 16-bit field means FAT12/16; the type labels at 54 and 82 are not trusted.
    const bool is_fat32 = bpb.fat_size_16 == 0;
    if (is_fat32) {
        geometry.sectors_per_fat = bpb.fat_size_32;
        geometry.root_cluster = bpb.root_cluster;
    } else {
        geometry.sectors_per_fat = bpb.fat_size_16;
        geometry.root_cluster = first_data_cluster;
    }

    // Every factor is at most 32 bits wide, so these products and sums fit in 64 bits.
    geometry.fat_offset = geometry.reserved_sectors * geometry.bytes_per_sector;
    // For example, 1 reserved sector and 2 FATs of 200 sectors make 401 sectors, so with 512-byte
    // sectors the data offset is 205312.
    geometry.data_offset
        = (geometry.reserved_sectors + geometry.fat_count * geometry.sectors_per_fat) * geometry.bytes_per_sector;
    geometry.cluster_size = geometry.sectors_per_cluster * geometry.bytes_per_sector;

    // root_region_bytes depends on fat_type, which is not set yet, so the same rounding is done
    // here from is_fat32.
    const std::uint64_t root_sectors = is_fat32
        ? 0
        : (std::uint64_t { geometry.root_entry_count } * 32 + geometry.bytes_per_sector - 1)
            / geometry.bytes_per_sector;
    // Saturating steps keep a layout larger than total_sectors at 0 instead of wrapping to a huge
    // count; cluster_count is then 0 and no cluster number is valid.
    std::uint64_t data_sectors = core::saturating_sub(total_sectors, geometry.reserved_sectors);
    data_sectors = core::saturating_sub(data_sectors, geometry.fat_count * geometry.sectors_per_fat);
    data_sectors = core::saturating_sub(data_sectors, root_sectors);
    // total_sectors is at most 32 bits wide, so the quotient fits.
    geometry.cluster_count = static_cast<std::uint32_t>(data_sectors / geometry.sectors_per_cluster);

    // The cluster count only separates the two smaller types: 4084 clusters give Fat12 and 4085
    // give Fat16.
    if (is_fat32)
        geometry.fat_type = FatType::Fat32;
    else
        geometry.fat_type = geometry.cluster_count < fat12_cluster_limit ? FatType::Fat12 : FatType::Fat16;

    // Only the start of the data area is checked, so an image cut off inside it is accepted and
    // reads past its end fail one by one.
    if (volume_size != 0 && volume_size <= geometry.data_offset)
        return core::fail(ErrorCode::Corrupt, "FAT layout exceeds volume size");
    return geometry;
}

core::Result<std::vector<std::uint8_t>> read_fat_boot_sector(platform::RandomAccessReader& volume)
{
    if (auto sector = volume.read_vector_at(0, boot_sector_bytes))
        return sector;
    // Devices with 4096-byte sectors refuse a 512-byte read; the first error says nothing the second does not.
    if (auto sector = volume.read_vector_at(0, large_boot_sector_bytes))
        return sector;
    return core::fail(ErrorCode::Io, "cannot read boot sector");
}

core::Result<FatGeometry> parse_fat_bpb(platform::RandomAccessReader& volume)
{
    const std::uint64_t volume_size = volume.size_bytes();
    const auto boot = TRY(read_fat_boot_sector(volume));
    return decode_fat_bpb(boot, volume_size);
}

core::Result<std::vector<std::uint8_t>> read_fat_aligned(
    const FatGeometry& geometry, platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length)
{
    // Comes before the alignment checks, so an empty read succeeds at any offset.
    if (length == 0)
        return std::vector<std::uint8_t> {};
    if (geometry.bytes_per_sector == 0)
        return core::fail(ErrorCode::Corrupt, "invalid sector size");
    if (offset % geometry.bytes_per_sector != 0)
        return core::fail(ErrorCode::InvalidArgument, "unaligned volume offset");
    if (length % geometry.bytes_per_sector != 0)
        return core::fail(ErrorCode::InvalidArgument, "unaligned read length");
    // A plain sum near the 64-bit limit could wrap to a small number and pass; the saturated one
    // stays large.
    if (geometry.volume_size != 0 && core::saturating_add(offset, length) > geometry.volume_size)
        return core::fail(ErrorCode::OutOfRange, "read past volume end");
    // Where size_t is narrower than 64 bits, a length that does not fit is refused rather than
    // cut.
    const auto count = core::checked_cast<std::size_t>(length);
    if (!count)
        return core::fail(ErrorCode::InvalidArgument, "unaligned read length");
    std::vector<std::uint8_t> buffer(*count);
    const std::size_t got = TRY(volume.read_at(offset, buffer));
    // A short read counts as success in read_at, so without this test the zeros left in the buffer
    // would pass for volume data.
    if (got != buffer.size())
        return core::fail(ErrorCode::Truncated, "failed to fill whole buffer");
    return buffer;
}

core::Result<std::vector<std::uint8_t>> read_fat_cluster(
    const FatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    if (!geometry.is_valid_cluster(cluster))
        return core::fail(ErrorCode::OutOfRange, fmt::format("cluster {} out of range", cluster));
    // The offset is a sum of whole sectors, thanks to the rounding in root_region_bytes, so it
    // meets the alignment rule of read_fat_aligned.
    return read_fat_aligned(geometry, volume, geometry.cluster_offset(cluster), geometry.cluster_size);
}

bool is_volume_boundary_error(const core::Error& error)
{
    // OutOfRange comes from the checks made before a read, including a bad cluster number in
    // read_fat_cluster; Truncated comes from a source that ends early, which is how the end shows
    // when volume_size is 0.
    return error.code == ErrorCode::OutOfRange || error.code == ErrorCode::Truncated;
}

} // namespace quillmar::fat
