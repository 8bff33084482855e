// exFAT boot sector, sector-aligned reads, FAT chains, directory data and the allocation bitmap.
#include "exfat/volume.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"

namespace quillmar::exfat {

namespace {

constexpr std::uint64_t max_bitmap_bytes = 0x4000000;
constexpr std::uint32_t bitmap_search_end = 1024;

[[nodiscard]] tl::unexpected<core::Error> cluster_out_of_range(std::uint64_t cluster)
{
    return core::fail(core::ErrorCode::OutOfRange, fmt::format("cluster {} out of range", cluster));
}

std::uint32_t load_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(core::load_le(p, 4));
}

struct Shifts {
    unsigned sector;
    unsigned cluster;
};

bool shifts_in_range(unsigned sector, unsigned cluster)
{
    return sector >= 9 && sector <= 12 && sector + cluster <= 25;
}

// The standard keeps bytes 12..13 zero, but some formatters put the shifts there. A byte 109 of 0 is legal (one
// sector per cluster). Pairs outside the standard's ranges would ask for absurd sector or cluster sizes.
std::optional<Shifts> choose_shifts(core::Bytes boot)
{
    const unsigned early_sector = boot[12];
    const unsigned early_cluster = boot[13];
    if (early_sector != 0 && early_cluster != 0 && shifts_in_range(early_sector, early_cluster))
        return Shifts { early_sector, early_cluster };
    const unsigned sector = boot[108];
    const unsigned cluster = boot[109];
    if (shifts_in_range(sector, cluster))
        return Shifts { sector, cluster };
    if (sector == 0 && cluster == 0)
        return Shifts { 9, 8 };
    return std::nullopt;
}

core::Result<ExfatGeometry> parse_boot_sector(core::Bytes boot, std::uint64_t volume_length)
{
    static constexpr char name[] = "EXFAT   ";
    if (!std::equal(name, name + 8, boot.begin() + 3))
        return core::fail(core::ErrorCode::BadSignature, "not an exFAT volume");
    const auto shifts = choose_shifts(boot);
    if (!shifts)
        return core::fail(core::ErrorCode::BadSignature, "not an exFAT volume");
    ExfatGeometry geometry;
    geometry.sector_size = std::uint64_t { 1 } << shifts->sector;
    geometry.cluster_size = geometry.sector_size << shifts->cluster;
    geometry.fat_offset = std::uint64_t { load_u32(&boot[80]) } << shifts->sector;
    geometry.heap_base = std::uint64_t { load_u32(&boot[88]) } << shifts->sector;
    geometry.cluster_count = load_u32(&boot[92]);
    geometry.root_cluster = load_u32(&boot[96]);
    // The heap holds cluster_count clusters; its end is the end of cluster cluster_count + 1.
    std::uint64_t const heap_bytes = geometry.cluster_count * geometry.cluster_size; // at most 2^32 * 2^25
    geometry.end_bound = std::max(core::saturating_add(geometry.heap_base, heap_bytes), volume_length);
    return geometry;
}

} // namespace

std::uint64_t exfat_cluster_offset(const ExfatGeometry& geometry, std::uint32_t cluster)
{
    return geometry.heap_base + (std::uint64_t { cluster } - 2) * geometry.cluster_size;
}

core::Result<ExfatGeometry> read_exfat_geometry(platform::RandomAccessReader& volume)
{
    std::uint64_t const length = volume.size_bytes();
    auto boot = volume.read_vector_at(0, 512);
    if (!boot)
        boot = volume.read_vector_at(0, 4096);
    if (!boot)
        return core::fail(core::ErrorCode::Io, "cannot read boot sector");
    return parse_boot_sector(*boot, length);
}

core::Result<std::vector<std::uint8_t>> read_exfat_aligned(std::uint64_t sector_size, std::uint64_t end_bound,
    platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return std::vector<std::uint8_t> {};
    if (sector_size == 0 || offset % sector_size != 0 || length % sector_size != 0)
        return core::fail(core::ErrorCode::InvalidArgument, "unaligned exFAT read");
    if (end_bound != 0 && core::saturating_add(offset, length) > end_bound)
        return core::fail(core::ErrorCode::OutOfRange, "read past volume end");
    const auto count = core::checked_cast<std::size_t>(length);
    if (!count)
        return core::fail(core::ErrorCode::OutOfRange, "read past volume end");
    return volume.read_vector_at(offset, *count);
}

core::Result<std::vector<std::uint8_t>> read_exfat_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, std::uint64_t limit_bytes)
{
    if (!exfat_cluster_is_valid(geometry, cluster))
        return cluster_out_of_range(cluster);
    std::uint64_t length = std::max(std::min(geometry.cluster_size, limit_bytes), geometry.sector_size);
    length = (length + geometry.sector_size - 1) / geometry.sector_size * geometry.sector_size;
    return read_exfat_aligned(
        geometry.sector_size, geometry.end_bound, volume, exfat_cluster_offset(geometry, cluster), length);
}

core::Result<bool> exfat_cluster_has_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    const auto data = TRY(read_exfat_cluster(geometry, volume, cluster, geometry.cluster_size));
    return std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; });
}

bool exfat_cluster_is_dir_start(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t cluster, std::uint64_t size_hint_bytes)
{
    const auto data = read_exfat_cluster(geometry, volume, cluster, exfat_probe_bytes);
    if (!data)
        return false;
    const bool has_data = std::any_of(data->begin(), data->end(), [](std::uint8_t b) { return b != 0; });
    if (!has_data)
        return size_hint_bytes == 0 || size_hint_bytes == geometry.cluster_size;
    return data->size() >= 32 && ((*data)[0] & 0x7F) == 0x05 && (*data)[1] != 0;
}

core::Result<std::uint32_t> read_exfat_fat_entry(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    std::uint64_t const position = geometry.fat_offset + 4 * std::uint64_t { cluster };
    std::uint64_t const sector_start = position / geometry.sector_size * geometry.sector_size;
    const auto sector
        = TRY(read_exfat_aligned(geometry.sector_size, geometry.end_bound, volume, sector_start, geometry.sector_size));
    std::uint64_t const within = position - sector_start;
    if (within + 4 > sector.size())
        return core::fail(core::ErrorCode::Corrupt, "exFAT FAT entry out of sector");
    return load_u32(&sector[within]);
}

core::Result<std::vector<std::uint32_t>> follow_exfat_chain(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t limit)
{
    std::vector<std::uint32_t> chain;
    if (!exfat_cluster_is_valid(geometry, first_cluster))
        return chain;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t current = first_cluster;
    while (!seen.contains(current)) {
        seen.insert(current);
        chain.push_back(current);
        std::uint32_t const next = TRY(read_exfat_fat_entry(geometry, volume, current));
        if (next == current || next >= exfat_fat_bad_cluster || !exfat_cluster_is_valid(geometry, next)
            || chain.size() >= limit)
            break;
        current = next;
    }
    return chain;
}

core::Result<std::vector<std::uint8_t>> read_exfat_dir_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster)
{
    // 64 clusters of the largest size would be 2 GiB, eight times what the format lets a directory hold.
    const std::uint64_t clusters_in_max = geometry.cluster_size == 0 ? 1 : exfat_dir_max_bytes / geometry.cluster_size;
    const auto limit = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(clusters_in_max, 1, std::uint64_t { exfat_dir_chain_limit }));
    auto walked = follow_exfat_chain(geometry, volume, first_cluster, limit);
    std::vector<std::uint32_t> chain;
    if (walked && !walked->empty())
        chain = std::move(*walked);
    else
        chain.push_back(first_cluster);
    std::vector<std::uint8_t> data;
    for (std::uint32_t const cluster : chain) {
        const auto bytes = TRY(read_exfat_cluster(geometry, volume, cluster, geometry.cluster_size));
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
}

core::Result<std::vector<std::uint8_t>> find_bitmap_in_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    const auto directory = TRY(read_exfat_cluster(geometry, volume, cluster, exfat_probe_bytes));
    for (std::size_t slot = 0; slot + 32 <= directory.size(); slot += 32) {
        const std::uint8_t* entry = &directory[slot];
        std::uint32_t const first = load_u32(entry + 20);
        std::uint64_t const length = core::load_le(entry + 24, 8);
        if (entry[0] != 0x81 || first < 2 || length == 0)
            continue;
        std::uint64_t const clusters = geometry.cluster_count; // one bit per heap cluster
        std::uint64_t const need = (clusters + 7) / 8;
        std::uint64_t const most = std::max(core::checked_mul<std::uint64_t>(8, need).value_or(~std::uint64_t { 0 }),
            core::checked_mul<std::uint64_t>(64, geometry.cluster_size).value_or(~std::uint64_t { 0 }));
        if (length > max_bitmap_bytes || !exfat_cluster_is_valid(geometry, first) || length < need || length > most)
            return core::fail(core::ErrorCode::Corrupt, "implausible exFAT allocation bitmap");
        const auto chain = TRY(follow_exfat_chain(geometry, volume, first, exfat_dir_chain_limit));
        std::vector<std::uint8_t> bitmap;
        for (std::uint32_t const part : chain) {
            if (bitmap.size() >= length)
                break;
            const auto bytes = TRY(read_exfat_cluster(geometry, volume, part, geometry.cluster_size));
            bitmap.insert(bitmap.end(), bytes.begin(), bytes.end());
        }
        if (bitmap.size() > length)
            bitmap.resize(static_cast<std::size_t>(length));
        return bitmap;
    }
    return core::fail(core::ErrorCode::NotFound, "no bitmap entry in cluster");
}

core::Result<std::vector<std::uint8_t>> load_exfat_bitmap(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume)
{
    if (auto bitmap = find_bitmap_in_cluster(geometry, volume, geometry.root_cluster))
        return bitmap;
    std::uint64_t const end = std::min<std::uint64_t>(std::uint64_t { geometry.cluster_count } + 2, bitmap_search_end);
    for (std::uint64_t cluster = 2; cluster < end; ++cluster) {
        if (cluster == geometry.root_cluster)
            continue;
        if (auto bitmap = find_bitmap_in_cluster(geometry, volume, static_cast<std::uint32_t>(cluster)))
            return bitmap;
    }
    return core::fail(core::ErrorCode::NotFound, "allocation bitmap not found");
}

std::optional<bool> exfat_bitmap_bit(core::Bytes bitmap, std::uint32_t cluster)
{
    if (cluster < 2)
        return std::nullopt;
    std::uint64_t const index = std::uint64_t { cluster } - 2;
    if (index / 8 >= bitmap.size())
        return std::nullopt;
    return (bitmap[index / 8] >> (index % 8) & 1) != 0;
}

} // namespace quillmar::exfat
