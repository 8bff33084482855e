// exFAT volume access: the boot sector's geometry, sector-aligned reads, clusters, FAT entries and chains,
// directory data and the allocation bitmap. Every other exFAT operation reads the volume through these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// The geometry of one exFAT volume, as its boot sector gives it. Made only by decode_exfat_boot_sector.
struct ExfatGeometry {
    std::uint64_t sector_size { 512 }; ///< bytes per sector
    std::uint64_t heap_base { 0 }; ///< byte offset of the cluster heap (cluster 2)
    std::uint64_t fat_offset { 0 }; ///< byte offset of the first FAT
    std::uint64_t cluster_size { 512 }; ///< bytes per cluster
    std::uint64_t end_bound { 0 }; ///< no read may end beyond this byte offset; 0 means no bound
    std::uint32_t cluster_count { 0 }; ///< ClusterCount of the boot sector
    std::uint32_t root_cluster { 0 }; ///< first cluster of the root directory
};

/// FAT values that never name a next cluster: 0xFFFFFFF7 (bad) and above.
constexpr std::uint32_t exfat_fat_bad_cluster = 0xFFFFFFF7;
/// Chain walks of file data.
constexpr std::uint32_t exfat_data_chain_limit = 0x10000;
/// The largest directory the format allows, in bytes.
constexpr std::uint64_t exfat_dir_max_bytes = 256 * 1024 * 1024;
/// How much of a cluster the probing reads look at, in bytes.
constexpr std::uint64_t exfat_probe_bytes = 8192;

/// True for the clusters of the heap: 2 .. cluster_count + 1. The one validity test every loop uses.
[[nodiscard]] constexpr bool exfat_cluster_is_valid(const ExfatGeometry& geometry, std::uint64_t cluster)
{
    return cluster >= 2 && cluster <= static_cast<std::uint64_t>(geometry.cluster_count) + 1;
}

/// How many clusters size_bytes fill: at least 1, so that an entry of 0 bytes still holds its first cluster.
[[nodiscard]] std::uint64_t exfat_clusters_for(const ExfatGeometry& geometry, std::uint64_t size_bytes);

/// The bytes of the cluster heap that a volume of volume_bytes holds: the whole heap, or less when the volume (an
/// image cut short, say) ends inside it. No file's data is larger, and no cluster past them can be read.
[[nodiscard]] std::uint64_t exfat_heap_bytes_held(const ExfatGeometry& geometry, std::uint64_t volume_bytes);

/// Byte offset of a valid cluster's start.
[[nodiscard]] std::uint64_t exfat_cluster_offset(const ExfatGeometry& geometry, std::uint32_t cluster);

/// Decodes the boot sector at the volume's start (its first 512 bytes are read) for a volume of volume_length
/// bytes. Errors: Truncated "exFAT boot sector: {n} bytes, wanted 512" for a shorter one, "not an exFAT volume"
/// (BadSignature) for a wrong name or shifts outside sector shift 9..12 with sector + cluster shift at most 25.
[[nodiscard]] core::Result<ExfatGeometry> decode_exfat_boot_sector(core::Bytes boot, std::uint64_t volume_length);

/// Reads and checks the boot sector (512 bytes, or 4096 when the short read fails). Errors: "cannot read boot
/// sector" (Io), "not an exFAT volume" (BadSignature) for a wrong name or shifts outside sector shift 9..12 with
/// sector + cluster shift at most 25.
[[nodiscard]] core::Result<ExfatGeometry> read_exfat_geometry(platform::RandomAccessReader& volume);

/// Reads exactly length bytes at offset. Length 0 gives an empty buffer without reading; an offset or length that
/// is not a multiple of sector_size is "unaligned exFAT read" (InvalidArgument); an end past a non-zero end_bound
/// is "read past volume end" (OutOfRange); a short read is Truncated.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_exfat_aligned(std::uint64_t sector_size,
    std::uint64_t end_bound, platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length);

/// As read_exfat_aligned, into out: exactly out.size() bytes at offset, with the same checks and errors.
[[nodiscard]] core::Result<void> read_exfat_aligned_into(std::uint64_t sector_size, std::uint64_t end_bound,
    platform::RandomAccessReader& volume, std::uint64_t offset, std::span<std::uint8_t> out);

/// The first min(cluster_size, limit_bytes) bytes of a cluster, raised to one sector and rounded up to whole
/// sectors. "cluster {} out of range" (OutOfRange) for an invalid cluster.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_exfat_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, std::uint64_t limit_bytes);

/// Whether any byte of the whole cluster is non-zero.
[[nodiscard]] core::Result<bool> exfat_cluster_has_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// Whether the cluster begins like a directory: its first entry is a File entry (in use or deleted) with
/// secondaries, or it is all zero and size_hint_bytes is 0 or one cluster. False on an invalid cluster or a failed
/// read.
[[nodiscard]] bool exfat_cluster_is_dir_start(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t cluster, std::uint64_t size_hint_bytes);

/// The FAT value of a cluster, read from the one sector that holds it. "exFAT FAT entry out of sector" (Corrupt)
/// when the entry does not fit in what was read.
[[nodiscard]] core::Result<std::uint32_t> read_exfat_fat_entry(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// The clusters of a FAT chain in order: empty for an invalid first cluster, else at least the first cluster (even
/// for limit 0) and at most max(limit, 1) clusters; stops before a cluster would repeat, at a value that names no
/// valid cluster, or at a self-link. A FAT read error fails the walk.
[[nodiscard]] core::Result<std::vector<std::uint32_t>> follow_exfat_chain(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t limit);

/// How many clusters a directory may span: those of exfat_dir_max_bytes, at least 1 and at most the heap's.
[[nodiscard]] std::uint32_t exfat_dir_cluster_limit(const ExfatGeometry& geometry);

/// A directory as it was read: its clusters in order, their bytes joined, and whether that is all of it. A read
/// costs the directory's bytes, at most exfat_dir_max_bytes and only what the volume holds (the buffer grows as
/// clusters are read), and some tens of bytes per cluster for the walk of its chain.
struct ExfatDirectoryRead {
    std::vector<std::uint32_t> clusters;
    std::vector<std::uint8_t> bytes;
    /// False when the read stopped short of the directory's end: its chain or length ran past
    /// exfat_dir_cluster_limit or the heap, or its chain could not be walked. What follows the cut is unknown.
    bool whole { true };
};

/// A directory along its FAT chain (the first cluster alone when the walk fails or is empty), read whole.
[[nodiscard]] core::Result<ExfatDirectoryRead> read_exfat_directory(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster);

/// A directory stored without a FAT chain: its clusters from first_cluster on, as many as size_bytes fill (at least
/// one), read whole. "cluster {} out of range" for an invalid first cluster; a failed read fails.
[[nodiscard]] core::Result<ExfatDirectoryRead> read_exfat_contiguous_directory(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint64_t size_bytes);

/// The bytes of read_exfat_directory.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_exfat_dir_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster);

/// The allocation bitmap named by the first qualifying 0x81 entry of one directory cluster, read along its chain to
/// its length (one bit per cluster of the heap, bounded by the volume). Errors: "no bitmap entry in cluster"
/// (NotFound), "implausible exFAT allocation bitmap" (Corrupt).
[[nodiscard]] core::Result<std::vector<std::uint8_t>> find_bitmap_in_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// The allocation bitmap: from the root directory, else from the first of clusters 2 .. min(cluster_count + 2,
/// 1024) - 1 that holds one. "allocation bitmap not found" (NotFound).
[[nodiscard]] core::Result<std::vector<std::uint8_t>> load_exfat_bitmap(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume);

/// Whether the bitmap marks cluster c in use; none when the bitmap does not reach it.
[[nodiscard]] std::optional<bool> exfat_bitmap_bit(core::Bytes bitmap, std::uint32_t cluster);

} // namespace quillmar::exfat
