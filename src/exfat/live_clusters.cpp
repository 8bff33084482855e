// The live tree's clusters as merged runs, the extent of one live entry, and the live-data test.
#include "exfat/live_clusters.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quillmar::exfat {

namespace {

// Without a bitmap, or where it does not reach, a cluster counts as in use.
bool marked_in_use(std::optional<core::Bytes> bitmap, std::uint64_t cluster)
{
    // Answered before the cast below, which would cut a larger number down to some other
    // cluster's.
    if (!bitmap || cluster > std::numeric_limits<std::uint32_t>::max())
        return true;
    return exfat_bitmap_bit(*bitmap, static_cast<std::uint32_t>(cluster)).value_or(true);
}

// How many clusters from first on, at most most, the bitmap marks in use without a gap. Whole bytes of set bits
// are taken at once, so a long file costs a pass over its bitmap bytes, not over its clusters.
std::uint64_t in_use_run_length(std::optional<core::Bytes> bitmap, std::uint64_t first, std::uint64_t most)
{
    if (!bitmap)
        return most;
    std::uint64_t length = 0;
    while (length < most) {
        // Cluster 2 is bit 0 of the bitmap, so cluster 10 is the first bit of byte 1.
        std::uint64_t const index = first + length - 2; // first >= 2
        // A whole byte counts only from its first bit and while eight clusters are still wanted,
        // so length never passes most. With first 5 and most 20, all in use, five clusters go
        // singly, eight as a byte and the last seven singly.
        if (index % 8 == 0 && most - length >= 8 && index / 8 < bitmap->size() && (*bitmap)[index / 8] == 0xFF) {
            length += 8;
            continue;
        }
        // Past the bitmap's end this answers true, so the run goes on there one cluster at a time.
        if (!marked_in_use(bitmap, first + length))
            break;
        ++length;
    }
    return length;
}

// Keeps the order of the list and joins only ascending neighbours: 5, 6, 7, 3 gives the runs 5 to
// 7 and 3.
std::vector<ExfatClusterRun> runs_of(std::span<const std::uint32_t> clusters)
{
    std::vector<ExfatClusterRun> runs;
    for (std::uint32_t const cluster : clusters) {
        if (!runs.empty() && std::uint64_t { runs.back().first } + runs.back().count == cluster)
            ++runs.back().count;
        else
            runs.push_back(ExfatClusterRun { cluster, 1 });
    }
    return runs;
}

} // namespace

void ExfatClusterRuns::add(ExfatClusterRun run)
{
    if (run.count == 0)
        return;
    std::uint64_t start = run.first;
    std::uint64_t end = start + run.count;
    // The first run that begins after start. Since the runs are disjoint, only the one just before
    // it can reach start from the left.
    auto next = m_runs.upper_bound(start);
    if (next != m_runs.begin()) {
        const auto before = std::prev(next);
        // Equality counts because the stored end is one past the last cluster, so touching runs
        // merge. With 2 to 5 and 8 to 9 held, adding 6 to 7 joins the left run here and the right
        // one in the loop, leaving the single run 2 to 9.
        if (before->second >= start) {
            start = before->first;
            end = std::max(end, before->second);
            next = m_runs.erase(before);
        }
    }
    while (next != m_runs.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = m_runs.erase(next);
    }
    // No run with this key is left, as any that began here was erased above, so the insertion
    // takes effect.
    m_runs.emplace(start, end);
}

void ExfatClusterRuns::add(std::span<const std::uint32_t> clusters)
{
    for (const ExfatClusterRun& run : runs_of(clusters))
        add(run);
}

bool ExfatClusterRuns::holds(std::uint32_t cluster) const
{
    return holds_any(ExfatClusterRun { cluster, 1 });
}

bool ExfatClusterRuns::holds_any(ExfatClusterRun run) const
{
    if (run.count == 0)
        return false;
    std::uint64_t const start = run.first;
    std::uint64_t const end = start + run.count;
    const auto next = m_runs.upper_bound(start);
    // Strictly greater, unlike in add: a run that ends just before start touches it but holds none
    // of its clusters.
    if (next != m_runs.begin() && std::prev(next)->second > start)
        return true;
    return next != m_runs.end() && next->first < end;
}

ExfatClusterRun exfat_contiguous_extent(const ExfatGeometry& geometry, std::optional<core::Bytes> bitmap,
    std::uint32_t first_cluster, std::uint64_t size_bytes)
{
    if (!exfat_cluster_is_valid(geometry, first_cluster))
        return ExfatClusterRun { first_cluster, 0 };
    // Valid clusters are 2 to cluster_count + 1. With a count of 100 and a first cluster of 100,
    // two are left: 100 and 101.
    std::uint64_t const to_heap_end = std::uint64_t { geometry.cluster_count } + 2 - first_cluster;
    std::uint64_t const most = std::min(exfat_clusters_for(geometry, size_bytes), to_heap_end);
    // The first cluster counts whatever its bit says; the bitmap is asked from the second on.
    return ExfatClusterRun { first_cluster,
        1 + in_use_run_length(bitmap, std::uint64_t { first_cluster } + 1, most - 1) };
}

std::vector<ExfatClusterRun> exfat_chain_extent(const ExfatGeometry& geometry, std::optional<core::Bytes> bitmap,
    std::span<const std::uint32_t> chain, std::uint64_t size_bytes)
{
    std::uint64_t const wanted = std::min<std::uint64_t>(exfat_clusters_for(geometry, size_bytes), chain.size());
    auto held = chain.first(static_cast<std::size_t>(wanted));
    if (!held.empty()) {
        // Starts at the second cluster, so the first is kept even when its bit is clear.
        const auto free = std::find_if(std::next(held.begin()), held.end(),
            [&](std::uint32_t cluster) { return !marked_in_use(bitmap, cluster); });
        held = held.first(static_cast<std::size_t>(free - held.begin()));
    }
    return runs_of(held);
}

bool ExfatLiveClusters::holds(std::uint32_t cluster) const
{
    if (m_walked.holds(cluster))
        return true;
    // Beyond the bitmap a cluster is not live, the opposite of marked_in_use, which measures how
    // far a known live entry goes.
    return m_allocation && exfat_bitmap_bit(*m_allocation, cluster).value_or(false);
}

bool ExfatLiveClusters::holds_any(ExfatClusterRun run) const
{
    if (m_walked.holds_any(run))
        return true;
    if (!m_allocation || run.first < 2)
        return false;
    // Past the bitmap's reach nothing is known to be in use.
    std::uint64_t const reach = std::uint64_t { m_allocation->size() } * 8 + 2;
    // The cut also bounds the loop by the bitmap's size, however large the run's count: a bitmap
    // of 4 bytes ends the search after cluster 33.
    std::uint64_t const end = std::min(std::uint64_t { run.first } + run.count, reach);
    for (std::uint64_t cluster = run.first; cluster < end; ++cluster) {
        if (exfat_bitmap_bit(*m_allocation, static_cast<std::uint32_t>(cluster)).value_or(false))
            return true;
    }
    return false;
}

std::size_t ExfatLiveClusters::count_before_live(std::span<const std::uint32_t> clusters) const
{
    const auto live
        = std::find_if(clusters.begin(), clusters.end(), [this](std::uint32_t cluster) { return holds(cluster); });
    // Gives the full length when no cluster is live, so a caller can cut its list to this number
    // without a special case.
    return static_cast<std::size_t>(live - clusters.begin());
}

} // namespace quillmar::exfat
