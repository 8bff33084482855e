// FAT entry decoding, the cached FAT and chain walks.
#include "fat/fat_table.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"

namespace quillmar::fat {

using core::ErrorCode;

namespace {

// Reads the links of the first FAT and walks them into cluster lists. follow_fat_chain asks
// read_fat_entry for one cluster after another; that takes the value from the cache if it can and
// otherwise reads sectors, and both ways end in decode_fat_entry, so the bit layout is handled in
// one place. Nothing is kept between calls: the caller loads the cache and passes it along, or
// passes null and has the walk read sectors.
constexpr std::uint32_t fat32_entry_mask = 0x0FFFFFFF;

// Values from end_of_chain up end a chain; bad lies directly below it, so on FAT16 0xFFF7 is bad
// and 0xFFF8 to 0xFFFF are ends.
struct ChainMarks {
    std::uint32_t bad;
    std::uint32_t end_of_chain;
};

ChainMarks chain_marks(FatType type)
{
    switch (type) {
    case FatType::Fat12:
        return { 0xFF7, 0xFF8 };
    case FatType::Fat16:
        return { 0xFFF7, 0xFFF8 };
    case FatType::Fat32:
        return { 0x0FFFFFF7, 0x0FFFFFF8 };
    }
    return { 0x0FFFFFF7, 0x0FFFFFF8 };
}

} // namespace

FatEntryPosition fat_entry_position(FatType type, std::uint32_t cluster)
{
    switch (type) {
    case FatType::Fat12:
        // Two entries share three bytes: entry 2n is the low 12 bits of the u16 at 3n, entry 2n+1 the high 12 bits
        // of the u16 at 3n+1.
        return { std::uint64_t { cluster } + cluster / 2, 2 };
    case FatType::Fat16:
        return { std::uint64_t { cluster } * 2, 2 };
    case FatType::Fat32:
        // Widened before multiplying, since cluster 0x40000000 times 4 would wrap to 0 in 32 bits.
        return { std::uint64_t { cluster } * 4, 4 };
    }
    return { std::uint64_t { cluster } * 4, 4 };
}

std::optional<std::uint32_t> decode_fat_entry(
    FatType type, core::Bytes fat_bytes, std::uint64_t fat_start_offset, std::uint32_t cluster)
{
    const FatEntryPosition position = fat_entry_position(type, cluster);
    // Checked before the subtraction, which would wrap around in unsigned arithmetic.
    if (position.offset < fat_start_offset)
        return std::nullopt;
    const std::uint64_t local = position.offset - fat_start_offset;
    if (!core::range_fits(local, position.width, fat_bytes.size()))
        return std::nullopt;
    const auto raw = static_cast<std::uint32_t>(core::load_le(fat_bytes.data() + local, position.width));
    switch (type) {
    case FatType::Fat12:
        // Raw 0x1234 yields 0x123 for an odd cluster and 0x234 for an even one.
        return (cluster & 1) != 0 ? raw >> 4 : raw & 0xFFF;
    case FatType::Fat16:
        return raw;
    case FatType::Fat32:
        return raw & fat32_entry_mask;
    }
    return raw;
}

bool is_next_cluster_link(FatType type, std::uint32_t entry)
{
    const ChainMarks marks = chain_marks(type);
    // The bad mark is below the end mark, so the range test alone would let it through as a link.
    return entry >= first_data_cluster && entry < marks.end_of_chain && entry != marks.bad;
}

bool is_end_of_chain(FatType type, std::uint32_t entry)
{
    return entry >= chain_marks(type).end_of_chain;
}

core::Result<std::uint32_t> read_fat_entry(const FatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t cluster, const FatTableCache* cache)
{
    if (cache != nullptr) {
        // A cluster beyond the cached bytes is no failure here; the lookup goes on to the volume.
        if (auto entry = decode_fat_entry(cache->fat_type, cache->bytes, 0, cluster))
            return *entry;
    }
    if (geometry.bytes_per_sector == 0)
        return core::fail(ErrorCode::Corrupt, "invalid sector size");
    const FatEntryPosition position = fat_entry_position(geometry.fat_type, cluster);
    const std::uint64_t absolute = geometry.fat_offset + position.offset;
    // Rounds down to the sector start. With 512-byte sectors and the FAT at 512, FAT12 cluster 341
    // has offset 511, so absolute is 1023, sector_start 512 and within 511; its two bytes do not
    // fit and two sectors are read.
    const std::uint64_t sector_start = absolute / geometry.bytes_per_sector * geometry.bytes_per_sector;
    const std::uint64_t within = absolute - sector_start;
    std::uint64_t length = geometry.bytes_per_sector;
    if (within + position.width > length) {
        // A 12-bit entry may straddle two sectors; a 16- or 32-bit one only when the sector size is odd.
        if (geometry.fat_type != FatType::Fat12)
            return core::fail(
                ErrorCode::Corrupt, fmt::format("{} entry out of sector", geometry.is_fat32() ? "FAT32" : "FAT16"));
        length *= 2;
    }
    const auto sectors = TRY(read_fat_aligned(geometry, volume, sector_start, length));
    const auto entry = decode_fat_entry(geometry.fat_type, sectors, sector_start - geometry.fat_offset, cluster);
    if (!entry)
        return core::fail(ErrorCode::Corrupt, fmt::format("FAT entry of cluster {} out of sector", cluster));
    return *entry;
}

std::optional<FatTableCache> load_fat_table_cache(const FatGeometry& geometry, platform::RandomAccessReader& volume)
{
    const auto fat_bytes = core::checked_mul(geometry.bytes_per_sector, geometry.sectors_per_fat);
    if (!fat_bytes || *fat_bytes == 0 || *fat_bytes > max_cached_fat_bytes)
        return std::nullopt;
    auto bytes = read_fat_aligned(geometry, volume, geometry.fat_offset, *fat_bytes);
    // Doing without the cache costs speed only, as read_fat_entry can read sectors itself, so the
    // read error is not passed on.
    if (!bytes)
        return std::nullopt;
    return FatTableCache { std::move(*bytes), geometry.fat_type };
}

core::Result<std::vector<std::uint32_t>> follow_fat_chain(const FatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, const FatTableCache* cache)
{
    std::vector<std::uint32_t> chain;
    if (first_cluster < first_data_cluster)
        return chain;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t current = first_cluster;
    while (geometry.is_valid_cluster(current) && chain.size() < max_chain_clusters) {
        chain.push_back(current);
        seen.insert(current);
        const std::uint32_t next = TRY(read_fat_entry(geometry, volume, current, cache));
        // A link back into the chain ends the walk: 5 to 9 to 5 gives the clusters 5 and 9.
        if (!is_next_cluster_link(geometry.fat_type, next) || seen.contains(next))
            break;
        current = next;
    }
    return chain;
}

} // namespace quillmar::fat
