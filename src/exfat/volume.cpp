// exFAT boot sector, sector-aligned reads, FAT chains, directory data and the allocation bitmap.
#include "exfat/volume.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"

namespace quillmar::exfat {

namespace {

// One bit for each of the 2^32 clusters a volume can have at most.
constexpr std::uint64_t max_bitmap_bytes = 0x20000000;
// Caps the fallback search of load_exfat_bitmap, so that a volume without a usable bitmap entry
// costs about a thousand probes and not one for each cluster of the heap.
constexpr std::uint32_t bitmap_search_end = 1024;

// Gives the bare error and not a Result, so callers with different value types (a byte buffer, an
// ExfatDirectoryRead) can all return it directly.
[[nodiscard]] tl::unexpected<core::Error> cluster_out_of_range(std::uint64_t cluster)
{
    return core::fail(core::ErrorCode::OutOfRange, fmt::format("cluster {} out of range", cluster));
}

// Both are exponents of two: sector 9 and cluster 3 mean 512-byte sectors, 8 to a cluster, so
// clusters of 4096 bytes.
struct Shifts {
    unsigned sector;
    unsigned cluster;
};

// The sum is the exponent of the cluster size: 12 + 13 passes (32 MiB), 12 + 14 does not. The
// 64-bit products of cluster numbers and cluster sizes rely on this limit to stay clear of
// overflow.
bool shifts_in_range(unsigned sector, unsigned cluster)
{
    return sector >= 9 && sector <= 12 && sector + cluster <= 25;
}

// The boot sector fields the geometry comes from (offsets from the sector start).
struct ExfatBootSector {
    core::Bytes file_system_name; // 0x03 "EXFAT   ", after the 3-byte jump
    core::Bytes must_be_zero; // 0x0b 53 bytes
    std::uint64_t partition_offset { 0 }; // 0x40 sectors
    std::uint64_t volume_length { 0 }; // 0x48 sectors
    std::uint32_t fat_offset { 0 }; // 0x50 sectors
    std::uint32_t fat_length { 0 }; // 0x54 sectors
    std::uint32_t cluster_heap_offset { 0 }; // 0x58 sectors
    std::uint32_t cluster_count { 0 }; // 0x5c
    std::uint32_t first_cluster_of_root_directory { 0 }; // 0x60
    std::uint32_t volume_serial_number { 0 }; // 0x64
    std::uint16_t file_system_revision { 0 }; // 0x68
    std::uint16_t volume_flags { 0 }; // 0x6a
    std::uint8_t bytes_per_sector_shift { 0 }; // 0x6c
    std::uint8_t sectors_per_cluster_shift { 0 }; // 0x6d
    std::uint8_t number_of_fats { 0 }; // 0x6e
};
constexpr std::size_t boot_sector_bytes = 512;

// The reader's position stands in for the field offsets: 3 + 8 + 53 bytes lead to 0x40, where
// partition_offset starts. Each read moves the position for the next one, so none can be dropped
// or reordered without shifting every field after it.
core::Result<ExfatBootSector> read_boot_sector_fields(core::ByteReader reader)
{
    ExfatBootSector boot;
    TRY_VOID(reader.skip(3));
    boot.file_system_name = TRY(reader.bytes(8));
    boot.must_be_zero = TRY(reader.bytes(53));
    boot.partition_offset = TRY(reader.u64_le());
    boot.volume_length = TRY(reader.u64_le());
    boot.fat_offset = TRY(reader.u32_le());
    boot.fat_length = TRY(reader.u32_le());
    boot.cluster_heap_offset = TRY(reader.u32_le());
    boot.cluster_count = TRY(reader.u32_le());
    boot.first_cluster_of_root_directory = TRY(reader.u32_le());
    boot.volume_serial_number = TRY(reader.u32_le());
    boot.file_system_revision = TRY(reader.u16_le());
    boot.volume_flags = TRY(reader.u16_le());
    boot.bytes_per_sector_shift = TRY(reader.u8());
    boot.sectors_per_cluster_shift = TRY(reader.u8());
    boot.number_of_fats = TRY(reader.u8());
    return boot;
}

// The standard keeps the bytes at 0x0c..0x0d (in the must-be-zero range) zero, but some formatters put the shifts
// there. A sectors-per-cluster shift of 0 is legal (one sector per cluster). Pairs outside the standard's ranges
// would ask for absurd sector or cluster sizes.
std::optional<Shifts> choose_shifts(const ExfatBootSector& boot)
{
    // must_be_zero starts at 0x0b, so these are its bytes 1 and 2.
    const unsigned early_sector = boot.must_be_zero[0x0c - 0x0b];
    const unsigned early_cluster = boot.must_be_zero[0x0d - 0x0b];
    // Both bytes must be non-zero here, since a zero cannot be told from the standard's zero fill.
    // A standard boot sector has 0 in both and falls through to the regular fields.
    if (early_sector != 0 && early_cluster != 0 && shifts_in_range(early_sector, early_cluster))
        return Shifts { early_sector, early_cluster };
    const unsigned sector = boot.bytes_per_sector_shift;
    const unsigned cluster = boot.sectors_per_cluster_shift;
    if (shifts_in_range(sector, cluster))
        return Shifts { sector, cluster };
    // Sector shift 0 has already failed the range test, so this takes only a pair of zeros: it is
    // read as 512-byte sectors, 256 to a cluster (128 KiB). A zero sector shift with any other
    // cluster shift is refused.
    if (sector == 0 && cluster == 0)
        return Shifts { 9, 8 };
    return std::nullopt;
}

// The entry of a directory that names the allocation bitmap (offsets from the entry start).
struct AllocationBitmapEntry {
    std::uint8_t entry_type { 0 }; // 0x00 allocation_bitmap_entry_type
    std::uint8_t bitmap_flags { 0 }; // 0x01
    std::uint32_t first_cluster { 0 }; // 0x14 after 18 reserved bytes
    std::uint64_t data_length { 0 }; // 0x18 bytes
};
constexpr std::uint8_t allocation_bitmap_entry_type = 0x81;
constexpr std::size_t directory_entry_bytes = 32;

// Decodes any 32-byte slot whatever its type, so the caller must check entry_type before it trusts
// the other fields. The reads add up to the whole entry: 1 + 1 + 18 + 4 + 8 = 32.
core::Result<AllocationBitmapEntry> read_bitmap_entry_fields(core::ByteReader reader)
{
    AllocationBitmapEntry entry;
    entry.entry_type = TRY(reader.u8());
    entry.bitmap_flags = TRY(reader.u8());
    TRY_VOID(reader.skip(18));
    entry.first_cluster = TRY(reader.u32_le());
    entry.data_length = TRY(reader.u64_le());
    return entry;
}

// The buffer grows as clusters are read, so clusters the volume cannot back cost no memory.
core::Result<std::vector<std::uint8_t>> read_whole_clusters(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::span<const std::uint32_t> clusters)
{
    std::vector<std::uint8_t> data;
    for (std::uint32_t const cluster : clusters) {
        // Asking for cluster_size gives full clusters, so byte i of the result belongs to
        // clusters[i / cluster_size]. One cluster that cannot be read fails the whole call; no
        // partial buffer is returned.
        const auto bytes = TRY(read_exfat_cluster(geometry, volume, cluster, geometry.cluster_size));
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
}

// Common last step of the chained and the contiguous directory read. The caller decides whole,
// because only it knows whether its cluster list was cut.
core::Result<ExfatDirectoryRead> read_directory_clusters(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::vector<std::uint32_t> clusters, bool whole)
{
    ExfatDirectoryRead read;
    read.bytes = TRY(read_whole_clusters(geometry, volume, clusters));
    // Moved only now: read_whole_clusters above works on a span over this same vector.
    read.clusters = std::move(clusters);
    read.whole = whole;
    return read;
}

core::Result<void> check_aligned_read(
    std::uint64_t sector_size, std::uint64_t end_bound, std::uint64_t offset, std::uint64_t length)
{
    // The zero test must come first, as a remainder by zero is undefined.
    if (sector_size == 0 || offset % sector_size != 0 || length % sector_size != 0)
        return core::fail(core::ErrorCode::InvalidArgument, "unaligned exFAT read");
    // With a plain addition, an offset near 2^64 could wrap to a small end and pass; the saturated
    // sum stays above the bound and is refused.
    if (end_bound != 0 && core::saturating_add(offset, length) > end_bound)
        return core::fail(core::ErrorCode::OutOfRange, "read past volume end");
    return {};
}

} // namespace

std::uint64_t exfat_clusters_for(const ExfatGeometry& geometry, std::uint64_t size_bytes)
{
    // Dividing first and adding the remainder's cluster afterwards avoids the overflow that
    // size_bytes + cluster_size - 1 would have near 2^64. With 4096-byte clusters, 4096 bytes give
    // 1, 4097 give 2 and 0 gives 1. cluster_size must not be zero.
    std::uint64_t const whole = size_bytes / geometry.cluster_size;
    return std::max<std::uint64_t>(whole + (size_bytes % geometry.cluster_size != 0 ? 1 : 0), 1);
}

std::uint64_t exfat_heap_bytes_held(const ExfatGeometry& geometry, std::uint64_t volume_bytes)
{
    std::uint64_t const heap_bytes = std::uint64_t { geometry.cluster_count } * geometry.cluster_size;
    // The comparison guards the unsigned subtraction, which would wrap to a huge value for a
    // volume that ends before the heap. With 10 clusters of 4096 bytes and a volume ending 8192
    // bytes into the heap, the result is 8192, not 40960.
    return std::min(heap_bytes, volume_bytes > geometry.heap_base ? volume_bytes - geometry.heap_base : 0);
}

std::uint64_t exfat_cluster_offset(const ExfatGeometry& geometry, std::uint32_t cluster)
{
    // Heap numbering starts at 2: with 4096-byte clusters, cluster 5 lies 12288 bytes past
    // heap_base. Numbers below 2 would wrap, so callers check exfat_cluster_is_valid first.
    return geometry.heap_base + (std::uint64_t { cluster } - 2) * geometry.cluster_size;
}

core::Result<ExfatGeometry> decode_exfat_boot_sector(core::Bytes boot, std::uint64_t volume_length)
{
    if (boot.size() < boot_sector_bytes)
        return core::fail(
            core::ErrorCode::Truncated, fmt::format("exFAT boot sector: {} bytes, wanted 512", boot.size()));
    // Only the first 512 bytes are decoded, so the longer buffer of the 4096-byte retry gives the
    // same result.
    const ExfatBootSector fields = TRY(read_boot_sector_fields(core::ByteReader(boot.first(boot_sector_bytes))));
    static constexpr std::string_view name = "EXFAT   ";
    if (!std::equal(name.begin(), name.end(), fields.file_system_name.begin()))
        return core::fail(core::ErrorCode::BadSignature, "not an exFAT volume");
    const auto shifts = choose_shifts(fields);
    if (!shifts)
        return core::fail(core::ErrorCode::BadSignature, "not an exFAT volume");
    ExfatGeometry geometry;
    // Fields are widened to 64 bits before shifting; a 32-bit sector number shifted by up to 12
    // would otherwise lose its high bits.
    geometry.sector_size = std::uint64_t { 1 } << shifts->sector;
    geometry.cluster_size = geometry.sector_size << shifts->cluster;
    geometry.fat_offset = std::uint64_t { fields.fat_offset } << shifts->sector;
    geometry.heap_base = std::uint64_t { fields.cluster_heap_offset } << shifts->sector;
    geometry.cluster_count = fields.cluster_count;
    geometry.root_cluster = fields.first_cluster_of_root_directory;
    // The heap holds cluster_count clusters; its end is the end of cluster cluster_count + 1.
    std::uint64_t const heap_bytes = geometry.cluster_count * geometry.cluster_size; // at most 2^32 * 2^25
    // Taking the larger value keeps the bound from cutting off the heap when the volume is shorter
    // than its boot sector says. Reads past the real end then pass the bound check and are left to
    // the volume reader to refuse.
    geometry.end_bound = std::max(core::saturating_add(geometry.heap_base, heap_bytes), volume_length);
    return geometry;
}

core::Result<ExfatGeometry> read_exfat_geometry(platform::RandomAccessReader& volume)
{
    std::uint64_t const length = volume.size_bytes();
    // A device with 4096-byte sectors can refuse a 512-byte read, so a failure is tried once more
    // at that size before it counts as an I/O error.
    auto boot = volume.read_vector_at(0, 512);
    if (!boot)
        boot = volume.read_vector_at(0, 4096);
    if (!boot)
        return core::fail(core::ErrorCode::Io, "cannot read boot sector");
    return decode_exfat_boot_sector(*boot, length);
}

core::Result<std::vector<std::uint8_t>> read_exfat_aligned(std::uint64_t sector_size, std::uint64_t end_bound,
    platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return std::vector<std::uint8_t> {};
    TRY_VOID(check_aligned_read(sector_size, end_bound, offset, length));
    // An end_bound of 0 lets any aligned length through the check above, so a length that does not
    // fit std::size_t must be stopped here and not truncated.
    const auto count = core::checked_cast<std::size_t>(length);
    if (!count)
        return core::fail(core::ErrorCode::OutOfRange, "read past volume end");
    return volume.read_vector_at(offset, *count);
}

core::Result<void> read_exfat_aligned_into(std::uint64_t sector_size, std::uint64_t end_bound,
    platform::RandomAccessReader& volume, std::uint64_t offset, std::span<std::uint8_t> out)
{
    // Returns before the alignment check, so an empty span succeeds at any offset.
    if (out.empty())
        return {};
    TRY_VOID(check_aligned_read(sector_size, end_bound, offset, out.size()));
    return volume.read_exact_at(offset, out);
}

core::Result<std::vector<std::uint8_t>> read_exfat_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, std::uint64_t limit_bytes)
{
    if (!exfat_cluster_is_valid(geometry, cluster))
        return cluster_out_of_range(cluster);
    // With 512-byte sectors and 4096-byte clusters, a limit of 0 reads 512 bytes, 1000 reads 1024
    // and 8192 reads 4096. The result can be longer than limit_bytes, but rounding never leaves
    // the cluster, whose size is a multiple of the sector size.
    std::uint64_t length = std::max(std::min(geometry.cluster_size, limit_bytes), geometry.sector_size);
    length = (length + geometry.sector_size - 1) / geometry.sector_size * geometry.sector_size;
    return read_exfat_aligned(
        geometry.sector_size, geometry.end_bound, volume, exfat_cluster_offset(geometry, cluster), length);
}

core::Result<bool> exfat_cluster_has_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    // A failed read is passed on as an error, so an unreadable cluster is not mistaken for an
    // empty one.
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
    // An empty directory and zeroed file data look alike, so the size hint decides. Only the
    // probed bytes, at most the first 8192 for usual sector sizes, were tested for zero.
    if (!has_data)
        return size_hint_bytes == 0 || size_hint_bytes == geometry.cluster_size;
    // Masking the top bit, which marks an entry in use, accepts both 0x85 and 0x05. Byte 1 is the
    // number of secondary entries. Only the first entry is looked at, so a cluster that opens with
    // another type, such as 0x81, gives false.
    return data->size() >= 32 && ((*data)[0] & 0x7F) == 0x05 && (*data)[1] != 0;
}

core::Result<std::uint32_t> read_exfat_fat_entry(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    std::uint64_t const position = geometry.fat_offset + 4 * std::uint64_t { cluster };
    // Entries are 4 bytes and the FAT starts on a sector boundary, so none straddles two sectors.
    // With 512-byte sectors, cluster 200 lies 800 bytes into the FAT: the sector at 512 is read
    // and the entry taken at 288. Nothing is cached, so a chain walk costs one sector read per
    // cluster.
    std::uint64_t const sector_start = position / geometry.sector_size * geometry.sector_size;
    const auto sector
        = TRY(read_exfat_aligned(geometry.sector_size, geometry.end_bound, volume, sector_start, geometry.sector_size));
    const auto entry = core::read_u32_le(sector, static_cast<std::size_t>(position - sector_start));
    if (!entry)
        return core::fail(core::ErrorCode::Corrupt, "exFAT FAT entry out of sector");
    return *entry;
}

core::Result<std::vector<std::uint32_t>> follow_exfat_chain(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t limit)
{
    std::vector<std::uint32_t> chain;
    if (!exfat_cluster_is_valid(geometry, first_cluster))
        return chain;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t current = first_cluster;
    // On entry to the body, current is valid and not yet in the chain. A chain 5, 6, 7 that links
    // back to 5 therefore ends as 5, 6, 7.
    while (!seen.contains(current)) {
        seen.insert(current);
        chain.push_back(current);
        std::uint32_t const next = TRY(read_exfat_fat_entry(geometry, volume, current));
        // The test against exfat_fat_bad_cluster is needed beside the validity test, because a
        // very large cluster_count would let the special values pass as heap clusters. The limit
        // is checked after the FAT read, so a read error on the last wanted cluster still fails
        // the walk.
        if (next == current || next >= exfat_fat_bad_cluster || !exfat_cluster_is_valid(geometry, next)
            || chain.size() >= limit)
            break;
        current = next;
    }
    return chain;
}

std::uint32_t exfat_dir_cluster_limit(const ExfatGeometry& geometry)
{
    // Clusters of 128 KiB give 2048, clusters of 32 MiB give 8. The clamp needs its upper end to
    // be at least 1, hence the inner max for a heap of no clusters.
    std::uint64_t const clusters_in_max = geometry.cluster_size == 0 ? 1 : exfat_dir_max_bytes / geometry.cluster_size;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(clusters_in_max, 1, std::max<std::uint64_t>(geometry.cluster_count, 1)));
}

core::Result<ExfatDirectoryRead> read_exfat_directory(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster)
{
    // One cluster past the limit tells a chain that ends there from one that goes on.
    std::uint32_t const limit = exfat_dir_cluster_limit(geometry);
    auto walked = follow_exfat_chain(geometry, volume, first_cluster, limit + 1);
    // An invalid first cluster gives an empty chain and so comes here too; reading it then fails
    // with the out-of-range error. For a valid one the first cluster is still worth having, marked
    // as not whole.
    if (!walked || walked->empty())
        return read_directory_clusters(geometry, volume, { first_cluster }, false);
    // Must be worked out before the resize hides the extra cluster: with a limit of 2048, a walk
    // of 2049 clusters is cut to 2048 and reported as not whole.
    const bool whole = walked->size() <= limit;
    walked->resize(std::min<std::size_t>(walked->size(), limit));
    return read_directory_clusters(geometry, volume, std::move(*walked), whole);
}

core::Result<ExfatDirectoryRead> read_exfat_contiguous_directory(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint64_t size_bytes)
{
    if (!exfat_cluster_is_valid(geometry, first_cluster))
        return cluster_out_of_range(first_cluster);
    std::uint64_t const wanted = exfat_clusters_for(geometry, size_bytes);
    // The clusters from first_cluster to the last of the heap: with 100 clusters the last is 101,
    // so starting at 90 leaves 12. The validity check above keeps this from wrapping and makes it
    // at least 1.
    std::uint64_t const to_heap_end = std::uint64_t { geometry.cluster_count } + 2 - first_cluster;
    std::uint64_t const count = std::min({ wanted, to_heap_end, std::uint64_t { exfat_dir_cluster_limit(geometry) } });
    std::vector<std::uint32_t> clusters;
    clusters.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        clusters.push_back(static_cast<std::uint32_t>(first_cluster + i));
    // A size that wants 20 clusters where only 12 remain gives those 12 and whole = false.
    return read_directory_clusters(geometry, volume, std::move(clusters), count == wanted);
}

core::Result<std::vector<std::uint8_t>> read_exfat_dir_data(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster)
{
    // Drops the whole flag; a caller that must know whether the directory was cut short has to use
    // read_exfat_directory.
    return TRY(read_exfat_directory(geometry, volume, first_cluster)).bytes;
}

core::Result<std::vector<std::uint8_t>> find_bitmap_in_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    const auto directory = TRY(read_exfat_cluster(geometry, volume, cluster, exfat_probe_bytes));
    core::ByteReader entries(directory);
    // Every full slot of the probed bytes is examined, also those behind an entry of type 0, so an
    // end-of-directory mark does not stop the search.
    while (entries.remaining() >= directory_entry_bytes) {
        const core::ByteReader slot = TRY(entries.sub(directory_entry_bytes));
        const AllocationBitmapEntry entry = TRY(read_bitmap_entry_fields(slot));
        std::uint32_t const first = entry.first_cluster;
        std::uint64_t const length = entry.data_length;
        // Slots failing these simple tests are passed over, but the first that passes them settles
        // the call: if its values turn out implausible, the result is Corrupt and later slots are
        // not tried.
        if (entry.entry_type != allocation_bitmap_entry_type || first < 2 || length == 0)
            continue;
        std::uint64_t const clusters = geometry.cluster_count; // one bit per heap cluster
        // For 1000 clusters of 4096 bytes, need is 125 bytes and most is the larger of 1000 and
        // 262144. The slack above need admits a length padded well past the last cluster's bit.
        std::uint64_t const need = (clusters + 7) / 8;
        std::uint64_t const most = std::max(core::checked_mul<std::uint64_t>(8, need).value_or(~std::uint64_t { 0 }),
            core::checked_mul<std::uint64_t>(64, geometry.cluster_size).value_or(~std::uint64_t { 0 }));
        if (length > max_bitmap_bytes || !exfat_cluster_is_valid(geometry, first) || length < need || length > most)
            return core::fail(core::ErrorCode::Corrupt, "implausible exFAT allocation bitmap");
        // The length was bounded above, before the walk, so its cluster count fits 32 bits and the
        // chain cannot grow beyond what the bitmap needs.
        const auto chain = TRY(follow_exfat_chain(
            geometry, volume, first, static_cast<std::uint32_t>(exfat_clusters_for(geometry, length))));
        std::vector<std::uint8_t> bitmap;
        // A chain that ends early gives a bitmap shorter than length and no error;
        // exfat_bitmap_bit then answers none for the clusters it does not reach.
        for (std::uint32_t const part : chain) {
            if (bitmap.size() >= length)
                break;
            const auto bytes = TRY(read_exfat_cluster(geometry, volume, part, geometry.cluster_size));
            bitmap.insert(bitmap.end(), bytes.begin(), bytes.end());
        }
        // Cuts off the rest of the last cluster, whose bytes are not part of the bitmap.
        if (bitmap.size() > length)
            bitmap.resize(static_cast<std::size_t>(length));
        return bitmap;
    }
    return core::fail(core::ErrorCode::NotFound, "no bitmap entry in cluster");
}

core::Result<std::vector<std::uint8_t>> load_exfat_bitmap(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume)
{
    // Any failure, be it no entry, an implausible one or a read error, leads on to the search
    // below, and its own error is dropped.
    if (auto bitmap = find_bitmap_in_cluster(geometry, volume, geometry.root_cluster))
        return bitmap;
    // An exclusive end: a heap of 500 clusters is searched from 2 to 501. The sum is made in 64
    // bits so that a cluster_count near 2^32 cannot wrap.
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
    // Bits run from the lowest of each byte: cluster 12 has index 10, so it is bit 2 of byte 1.
    return (bitmap[index / 8] >> (index % 8) & 1) != 0;
}

} // namespace quillmar::exfat
