// The layout of a FAT12/16/32 volume as its boot sector describes it, and the reads of the boot sector and of
// sector-aligned ranges and clusters that everything else in the FAT engine builds on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::fat {

constexpr std::uint32_t first_data_cluster = 2;
/// Volumes that are not FAT32 and have fewer data clusters than this have 12-bit FAT entries.
constexpr std::uint32_t fat12_cluster_limit = 4085;

enum class FatType { Fat12, Fat16, Fat32 };

/// Made only by parse_fat_bpb / decode_fat_bpb; never changed afterwards. Offsets and sizes in bytes.
struct FatGeometry {
    std::uint64_t bytes_per_sector { 0 }; ///< never 0
    std::uint64_t sectors_per_cluster { 0 }; ///< never 0
    std::uint64_t reserved_sectors { 0 };
    std::uint64_t fat_count { 0 };
    std::uint64_t sectors_per_fat { 0 };
    /// Just past the last FAT copy: the first data cluster on FAT32, the fixed root directory on FAT12/16.
    std::uint64_t data_offset { 0 };
    std::uint64_t fat_offset { 0 };
    std::uint64_t cluster_size { 0 };
    /// Length of the source; 0 when it reports none. When non-zero no read may end beyond it.
    std::uint64_t volume_size { 0 };
    std::uint32_t root_cluster { 2 }; ///< FAT32 root directory; 2 (unused) on FAT12/16
    std::uint32_t root_entry_count { 0 }; ///< 32-byte entries of the fixed root region (FAT12/16)
    std::uint32_t cluster_count { 0 }; ///< data clusters; valid numbers are 2 .. cluster_count + 1
    FatType fat_type { FatType::Fat16 };

    bool is_fat32() const { return fat_type == FatType::Fat32; }
    /// Bytes of the fixed root directory region (FAT12/16), rounded up to whole sectors; 0 on FAT32.
    std::uint64_t root_region_bytes() const;
    /// True for the cluster numbers that name a data cluster: 2 .. cluster_count + 1.
    bool is_valid_cluster(std::uint64_t cluster) const;
    /// One past the highest valid cluster number (cluster_count + 2), as a 64-bit value that cannot overflow.
    std::uint64_t cluster_end() const { return std::uint64_t { cluster_count } + first_data_cluster; }
    /// Byte offset of a valid cluster on the volume.
    std::uint64_t cluster_offset(std::uint32_t cluster) const;
};

/// Decodes a boot sector (at least 62 bytes; 90 for FAT32 fields) with the source's length (0 when unknown).
/// Errors: BadSignature "not a FAT volume" (an NTFS or exFAT name at 3), Corrupt "invalid FAT BPB" (zero sector
/// or cluster size, zero total sectors, a short sector), Corrupt "FAT layout exceeds volume size".
[[nodiscard]] core::Result<FatGeometry> decode_fat_bpb(core::Bytes boot_sector, std::uint64_t volume_size);

/// The first 512 bytes of the source, or its first 4096 when 512 cannot be read; Io "cannot read boot sector"
/// when neither can.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_fat_boot_sector(platform::RandomAccessReader& volume);

/// Reads the boot sector and decodes it with the source's length.
[[nodiscard]] core::Result<FatGeometry> parse_fat_bpb(platform::RandomAccessReader& volume);

/// Exactly length bytes at offset. Both must be multiples of the sector size (InvalidArgument "unaligned volume
/// offset" / "unaligned read length"); a range ending past a known volume size is OutOfRange "read past volume
/// end"; a source that ends first is Truncated "failed to fill whole buffer". Length 0 reads nothing.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_fat_aligned(
    const FatGeometry& geometry, platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length);

/// The cluster_size bytes of one data cluster; OutOfRange "cluster {} out of range" outside 2 .. cluster_count + 1.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_fat_cluster(
    const FatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// True for the errors that mean a read fell outside the volume (past its reported end, or the source ended
/// early): the scans skip what they were reading instead of failing.
[[nodiscard]] bool is_volume_boundary_error(const core::Error& error);

} // namespace quillmar::fat
