// Reading one file's data: the walk over its clusters and the reads of their runs.
#include "exfat/file_reader.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace quillmar::exfat {

namespace {

// How much of the FAT one read brings in: the entries of 4096 clusters. Small enough that a chain leaping across the
// FAT costs little more than reading one sector for each entry.
constexpr std::uint64_t fat_window_bytes = 0x4000;

// The clusters of the heap that the volume holds a byte of, as the number of the first cluster past them. Clusters
// beyond cannot be read, so a walk that reaches one ends in the read's error.
std::uint64_t clusters_on_volume_end(const ExfatGeometry& geometry, std::uint64_t volume_bytes)
{
    std::uint64_t const held = exfat_heap_bytes_held(geometry, volume_bytes);
    return 2 + (held + geometry.cluster_size - 1) / geometry.cluster_size;
}

} // namespace

ExfatFileClusters::ExfatFileClusters(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t first_cluster, bool no_fat_chain, std::optional<core::Bytes> bitmap)
    : m_geometry(geometry)
    , m_volume(volume)
    , m_first_cluster(first_cluster)
    , m_bitmap(bitmap)
    , m_walk(no_fat_chain ? Walk::Contiguous : Walk::Chain)
{
}

core::Result<std::optional<std::uint32_t>> ExfatFileClusters::next()
{
    if (m_ended)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    if (!m_current) {
        found = TRY(first());
    } else {
        switch (m_walk) {
        case Walk::Contiguous:
            if (exfat_cluster_is_valid(m_geometry, std::uint64_t { *m_current } + 1))
                found = *m_current + 1;
            break;
        case Walk::Chain:
            found = TRY(next_in_chain(*m_current));
            break;
        case Walk::FreeClusters:
            found = next_free_after(*m_current);
            break;
        }
    }
    m_ended = !found;
    m_current = found;
    return found;
}

core::Result<std::optional<std::uint32_t>> ExfatFileClusters::first()
{
    if (exfat_cluster_is_valid(m_geometry, m_first_cluster)) {
        if (m_walk == Walk::Chain)
            (void)seen_before(m_first_cluster);
        return m_first_cluster;
    }
    if (m_walk == Walk::Contiguous)
        return std::nullopt;
    return core::fail(core::ErrorCode::OutOfRange, fmt::format("cluster {} out of range", m_first_cluster));
}

core::Result<std::optional<std::uint32_t>> ExfatFileClusters::next_in_chain(std::uint32_t cluster)
{
    std::uint32_t const next = TRY(fat_entry(cluster));
    if (next == 0 && cluster == m_first_cluster && m_bitmap) {
        // Deletion cleared the chain. The file's other clusters were the free ones after it when it was written;
        // the clusters live files hold now were never its own.
        m_walk = Walk::FreeClusters;
        return next_free_after(cluster);
    }
    if (next == cluster || next >= exfat_fat_bad_cluster || !exfat_cluster_is_valid(m_geometry, next)
        || seen_before(next))
        return std::nullopt;
    return next;
}

std::optional<std::uint32_t> ExfatFileClusters::next_free_after(std::uint32_t cluster) const
{
    for (std::uint64_t candidate = std::uint64_t { cluster } + 1; exfat_cluster_is_valid(m_geometry, candidate);
         ++candidate) {
        const auto in_use = exfat_bitmap_bit(*m_bitmap, static_cast<std::uint32_t>(candidate));
        if (in_use && !*in_use)
            return static_cast<std::uint32_t>(candidate);
    }
    return std::nullopt;
}

core::Result<std::uint32_t> ExfatFileClusters::fat_entry(std::uint32_t cluster)
{
    std::uint64_t const position = m_geometry.fat_offset + 4 * std::uint64_t { cluster };
    if (position >= m_fat_window_offset && position - m_fat_window_offset + 4 <= m_fat_window.size())
        return core::read_u32_le(m_fat_window, static_cast<std::size_t>(position - m_fat_window_offset));
    std::uint64_t const sector_size = m_geometry.sector_size;
    std::uint64_t const sector_start = position / sector_size * sector_size;
    // The FAT lies before the heap, so a window that stops at the heap never reads file data.
    std::uint64_t length = sector_size;
    if (m_geometry.heap_base > sector_start)
        length = std::max(
            sector_size, std::min(fat_window_bytes, m_geometry.heap_base - sector_start) / sector_size * sector_size);
    auto window = read_exfat_aligned(sector_size, m_geometry.end_bound, m_volume, sector_start, length);
    if (!window)
        return read_exfat_fat_entry(m_geometry, m_volume, cluster);
    m_fat_window = std::move(*window);
    m_fat_window_offset = sector_start;
    const auto entry = core::read_u32_le(m_fat_window, static_cast<std::size_t>(position - sector_start));
    if (!entry)
        return core::fail(core::ErrorCode::Corrupt, "exFAT FAT entry out of sector");
    return *entry;
}

bool ExfatFileClusters::seen_before(std::uint32_t cluster)
{
    // One bit for each heap cluster the volume holds: a chain that outgrows them repeats a cluster or leaves them.
    if (m_seen.empty())
        m_seen.assign(static_cast<std::size_t>(clusters_on_volume_end(m_geometry, m_volume.size_bytes())), false);
    if (cluster >= m_seen.size())
        return false;
    if (m_seen[cluster])
        return true;
    m_seen[cluster] = true;
    return false;
}

ExfatFileReader::ExfatFileReader(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    ExfatDataStart start, std::uint64_t size_bytes, std::optional<core::Bytes> bitmap)
    : m_geometry(geometry)
    , m_volume(volume)
    , m_start(start)
    , m_clusters(geometry, volume, start.first_cluster, start.no_fat_chain, bitmap)
    , m_remaining_bytes(size_bytes)
{
}

core::Result<void> ExfatFileReader::read(std::uint64_t max_bytes, std::vector<std::uint8_t>& out)
{
    out.clear();
    while (out.size() < max_bytes && m_remaining_bytes > 0) {
        if (m_run.used_bytes == run_bytes()) {
            const bool started = TRY(start_run(std::min<std::uint64_t>(max_bytes - out.size(), m_remaining_bytes)));
            if (!started) {
                m_remaining_bytes = 0;
                break;
            }
        }
        std::uint64_t const count = std::min(
            { run_bytes() - m_run.used_bytes, max_bytes - out.size(), m_remaining_bytes, exfat_read_piece_bytes });
        TRY_VOID(append_from_run(count, out));
    }
    return {};
}

core::Result<bool> ExfatFileReader::start_run(std::uint64_t wanted_bytes)
{
    std::optional<std::uint32_t> first = std::exchange(m_pending, std::nullopt);
    if (!first)
        first = TRY(m_clusters.next());
    if (!first)
        return false;
    std::uint64_t used_bytes = 0;
    if (!m_started) {
        m_started = true;
        used_bytes = m_start.offset;
        if (used_bytes >= m_geometry.cluster_size) {
            if (m_start.no_fat_chain)
                return false;
            first = TRY(m_clusters.next());
            if (!first)
                return false;
            used_bytes = 0;
        }
    }
    std::uint64_t const wanted_end = used_bytes + std::min(wanted_bytes, exfat_read_piece_bytes);
    std::uint64_t const wanted_clusters = (wanted_end + m_geometry.cluster_size - 1) / m_geometry.cluster_size;
    std::uint64_t clusters = 1;
    while (clusters < wanted_clusters) {
        const std::optional<std::uint32_t> next = TRY(m_clusters.next());
        if (!next)
            break;
        if (*next != std::uint64_t { *first } + clusters) {
            m_pending = next;
            break;
        }
        ++clusters;
    }
    m_run = { *first, clusters, used_bytes };
    return true;
}

core::Result<void> ExfatFileReader::append_from_run(std::uint64_t count, std::vector<std::uint8_t>& out)
{
    // Whole sectors are read, and only those that hold wanted bytes.
    std::uint64_t const sector_size = m_geometry.sector_size;
    std::uint64_t const start = exfat_cluster_offset(m_geometry, m_run.first_cluster) + m_run.used_bytes;
    std::uint64_t const aligned_start = start / sector_size * sector_size;
    std::uint64_t const aligned_end = (start + count + sector_size - 1) / sector_size * sector_size;
    std::size_t const old_size = out.size();
    const auto lead = static_cast<std::ptrdiff_t>(start - aligned_start);
    out.resize(old_size + static_cast<std::size_t>(aligned_end - aligned_start));
    TRY_VOID(read_exfat_aligned_into(
        sector_size, m_geometry.end_bound, m_volume, aligned_start, std::span(out).subspan(old_size)));
    const auto kept = out.begin() + static_cast<std::ptrdiff_t>(old_size);
    out.erase(kept, kept + lead);
    out.resize(old_size + static_cast<std::size_t>(count));
    m_run.used_bytes += count;
    m_remaining_bytes -= count;
    return {};
}

} // namespace quillmar::exfat
