// FAT entries: decoding 12-, 16- and 32-bit entries, the in-memory copy of the first FAT, and cluster chain walks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "fat/fat_geometry.h"
#include "platform/random_access_reader.h"

namespace quillmar::fat {

/// Largest first FAT held in memory, in bytes (96 MiB).
constexpr std::uint64_t max_cached_fat_bytes = 0x6000000;
/// A chain walk stops after this many clusters.
constexpr std::size_t max_chain_clusters = 0x10000;

/// The whole first FAT copy in memory; owned by the scan or export that loaded it.
struct FatTableCache {
    std::vector<std::uint8_t> bytes;
    FatType fat_type { FatType::Fat16 };
};

/// Byte offset of a cluster's entry from the start of the FAT, and the entry's width in bytes as stored
/// (a 12-bit entry is read as the two bytes that hold it).
struct FatEntryPosition {
    std::uint64_t offset;
    std::size_t width;
};
[[nodiscard]] FatEntryPosition fat_entry_position(FatType type, std::uint32_t cluster);

/// The entry of cluster from FAT bytes that start at fat_start_offset (bytes from the start of the FAT);
/// none when the entry does not lie wholly inside them. FAT32 entries are masked to 28 bits.
[[nodiscard]] std::optional<std::uint32_t> decode_fat_entry(
    FatType type, core::Bytes fat_bytes, std::uint64_t fat_start_offset, std::uint32_t cluster);

/// True for an entry value that links to a next cluster: at least 2, below the end-of-chain mark (0xFF8, 0xFFF8,
/// 0x0FFFFFF8) and not the bad-cluster mark (0xFF7, 0xFFF7, 0x0FFFFFF7).
[[nodiscard]] bool is_next_cluster_link(FatType type, std::uint32_t entry);

/// True for an entry at or above the end-of-chain mark.
[[nodiscard]] bool is_end_of_chain(FatType type, std::uint32_t entry);

/// The entry of cluster: from the cache when it holds it, else from the one or two sectors of the first FAT
/// that hold it (their read errors are returned; Corrupt "FAT16 entry out of sector" / "FAT32 entry out of
/// sector" when an odd sector size splits a 16- or 32-bit entry).
[[nodiscard]] core::Result<std::uint32_t> read_fat_entry(const FatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, const FatTableCache* cache);

/// The first FAT in memory when it is 1 byte .. 96 MiB and readable; none otherwise (never an error).
[[nodiscard]] std::optional<FatTableCache> load_fat_table_cache(
    const FatGeometry& geometry, platform::RandomAccessReader& volume);

/// The clusters of the chain that starts at first_cluster, in order: empty below cluster 2; it ends at an
/// end-of-chain or bad mark, a free or reserved entry, a link outside 2 .. cluster_count + 1, a cluster already in
/// the chain, or after 65536 clusters. An entry read error is returned (and the clusters gathered are dropped).
[[nodiscard]] core::Result<std::vector<std::uint32_t>> follow_fat_chain(const FatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, const FatTableCache* cache);

} // namespace quillmar::fat
