// Candidate collection, the per-candidate probe and the free-cluster searches of the exFAT deep scan.
#include "exfat/free_cluster_search.h"

#include <algorithm>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/dir_content.h"
#include "exfat/entry_decode.h"
#include "exfat/item_room.h"
#include "exfat/residues.h"

namespace quillmar::exfat {

namespace {

constexpr std::uint64_t probe_bytes = 1024;
constexpr std::uint64_t dir_probe_bytes = 4096;
constexpr std::uint64_t seed_before = 16;
constexpr std::uint64_t seed_after = 1536;
constexpr std::size_t progress_every = 512;

// The clusters a collection has already examined, as disjoint ranges. Examining a cluster twice never changes the
// list (dir_cluster_set and the bitmap stay as they are, and a cluster passes once), so overlapping seed windows
// are walked only where they are new.
class ExaminedRanges {
public:
    /// Calls examine(c) for every c of first..last (inclusive) not examined before, in ascending order, and stops
    /// when it returns false.
    template <typename Examine> bool walk(std::uint64_t first, std::uint64_t last, Examine examine)
    {
        std::uint64_t c = first;
        while (c <= last) {
            auto next = m_ranges.upper_bound(c);
            if (next != m_ranges.begin()) {
                auto covering = std::prev(next);
                if (covering->second >= c) {
                    c = covering->second + 1;
                    continue;
                }
            }
            std::uint64_t const gap_end = next == m_ranges.end() ? last : std::min(last, next->first - 1);
            std::uint64_t const gap_start = c;
            bool more = true;
            while (more && c <= gap_end)
                more = examine(c++);
            add(gap_start, c - 1);
            if (!more)
                return false;
        }
        return true;
    }

private:
    void add(std::uint64_t first, std::uint64_t last)
    {
        if (last < first)
            return;
        auto next = m_ranges.upper_bound(first);
        if (next != m_ranges.begin() && std::prev(next)->second + 1 >= first) {
            --next;
            first = next->first;
            last = std::max(last, next->second);
            next = m_ranges.erase(next);
        }
        while (next != m_ranges.end() && next->first <= last + 1) {
            last = std::max(last, next->second);
            next = m_ranges.erase(next);
        }
        m_ranges.emplace(first, last);
    }

    std::map<std::uint64_t, std::uint64_t> m_ranges; // first -> last, inclusive
};

struct CandidateList {
    const ExfatGeometry& geometry;
    std::optional<core::Bytes> bitmap;
    const std::unordered_set<std::uint32_t>& dir_cluster_set;
    std::vector<std::uint32_t> list;
    std::unordered_set<std::uint32_t> passed;

    bool full() const { return list.size() >= exfat_free_candidate_limit; }

    void examine(std::uint64_t c)
    {
        if (!exfat_cluster_is_valid(geometry, c))
            return;
        const auto cluster = static_cast<std::uint32_t>(c);
        if (bitmap) {
            const auto in_use = exfat_bitmap_bit(*bitmap, cluster);
            if (!in_use || *in_use)
                return;
        }
        if (dir_cluster_set.contains(cluster) || !passed.insert(cluster).second)
            return;
        list.push_back(cluster);
    }
};

std::uint64_t last_valid_cluster(const ExfatGeometry& geometry)
{
    return std::uint64_t { geometry.cluster_count } + 1;
}

} // namespace

std::vector<std::uint32_t> collect_free_cluster_candidates(const ExfatGeometry& geometry,
    std::optional<core::Bytes> bitmap, const std::unordered_set<std::uint32_t>& dir_cluster_set,
    std::span<const std::uint32_t> seeds, std::uint8_t stride_step, bool skip_sweep)
{
    CandidateList candidates { geometry, bitmap, dir_cluster_set, {}, {} };
    ExaminedRanges examined;
    std::uint64_t const root = geometry.root_cluster;
    std::uint64_t const last = last_valid_cluster(geometry);
    if (root >= 2) {
        examined.walk(root - 2, std::min(root + 16, last), [&](std::uint64_t c) {
            candidates.examine(c);
            return true;
        });
    }
    for (std::uint32_t const seed : seeds) {
        if (seed < 2)
            continue;
        std::uint64_t const first = seed < seed_before ? 0 : seed - seed_before;
        const bool open = examined.walk(first, std::min<std::uint64_t>(seed + seed_after, last), [&](std::uint64_t c) {
            candidates.examine(c);
            return !candidates.full();
        });
        if (!open || candidates.full())
            return std::move(candidates.list);
    }
    if (!skip_sweep) {
        std::uint64_t const stride = std::uint64_t { stride_step } + 1;
        for (std::uint64_t c = 2; c <= last && !candidates.full(); c += stride)
            candidates.examine(c);
    }
    return std::move(candidates.list);
}

std::string parent_path_for_cluster(const ExfatGeometry& geometry, std::uint32_t cluster, std::string_view base_path,
    const ExfatDirPaths& dir_paths, bool root_blank, bool directory_like)
{
    if (const auto known = dir_paths.find(cluster); known != dir_paths.end())
        return known->second;
    std::uint64_t const root = geometry.root_cluster;
    if (cluster == root)
        return std::string(base_path);
    std::uint64_t const low = root < 2 ? 0 : root - 2;
    if (root_blank && directory_like && cluster >= low && cluster <= root + 16)
        return std::string(base_path);
    return core::path_join(base_path, "Lost Files");
}

std::vector<std::uint8_t> read_dir_at_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    auto probe = read_exfat_cluster(geometry, volume, cluster, dir_probe_bytes);
    if (probe && probe->size() >= 32 && exfat_starts_with_file_entry(*probe)) {
        auto directory = read_exfat_dir_data(geometry, volume, cluster);
        return directory ? std::move(*directory) : std::move(*probe);
    }
    return read_cluster_whole(geometry, volume, cluster);
}

void run_free_cluster_search(ExfatDeepScanState& state, const ExfatFreeSearchPlan& plan)
{
    const ExfatGeometry& geometry = state.geometry;
    ExfatDirPaths search_paths;
    std::deque<ExfatQueuedDir> queue; // filled by the parser, never walked: the search does not descend
    std::unordered_set<std::uint32_t> dir_clusters = state.dir.dir_cluster_set;
    const double total = static_cast<double>(std::max<std::size_t>(plan.candidates.size(), 1));
    ExfatItemLimit limit(plan.stop_at_items - 1);
    for (std::size_t i = 0; i < plan.candidates.size(); ++i) {
        if (state.has_passed(plan.deadline)) {
            state.report(plan.timeout_value, "Free space search timeout");
            return;
        }
        if (i > 0 && i % progress_every == 0) {
            state.report(plan.progress_base + plan.progress_span * std::min(static_cast<double>(i) / total, 0.98),
                fmt::format("Searching free space... found {} items", named_deleted_count(state.items())));
        }
        std::uint32_t const candidate = plan.candidates[i];
        auto probe = read_exfat_cluster(geometry, state.volume, candidate, probe_bytes);
        if (probe && !buffer_is_all_zero(*probe) && cluster_has_entry_residue(*probe)) {
            std::vector<std::uint8_t> buffer = std::move(*probe);
            if (buffer.size() >= 32 && exfat_starts_with_file_entry(buffer))
                buffer = read_dir_at_cluster(geometry, state.volume, candidate);
            std::string parent = parent_path_for_cluster(
                geometry, candidate, state.base_path, search_paths, plan.root_blank, entry_residue_qualifies(buffer));
            search_paths[candidate] = parent;
            ExfatDirPaths fresh;
            const ExfatDirTargets targets { state.dir.found, dir_clusters, queue,
                plan.fresh_parser_paths ? fresh : search_paths, nullptr };
            ExfatDirPassFlags flags { true, false, false, plan.strict, {} };
            if (plan.strict)
                flags.exclusion = ExfatExclusion { true, candidate };
            parse_exfat_dir_entries(
                buffer, parent, state.scope_view(), geometry, state.volume, std::nullopt, targets, flags);
        }
        if (limit.exceeded(state))
            return;
    }
}

std::vector<std::uint32_t> ascending_clusters(const std::unordered_set<std::uint32_t>& clusters)
{
    std::vector<std::uint32_t> sorted(clusters.begin(), clusters.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void search_free_clusters(ExfatDeepScanState& state, bool root_blank, std::span<const std::uint32_t> seeds,
    double progress_base, double progress_span)
{
    run_free_cluster_search(state,
        ExfatFreeSearchPlan { .candidates = collect_free_cluster_candidates(
                                  state.geometry, state.bitmap_bytes(), state.dir.dir_cluster_set, seeds, 1, false),
            .root_blank = root_blank,
            .deadline = state.deadlines.main_deadline,
            .progress_base = progress_base,
            .progress_span = progress_span,
            .timeout_value = 0.58 });
}

void search_free_clusters(ExfatDeepScanState& state, bool root_blank)
{
    std::vector<std::uint32_t> seeds;
    for (const ExfatFoundItem& item : state.items()) {
        if (item.first_cluster >= 2)
            seeds.push_back(item.first_cluster);
    }
    search_free_clusters(state, root_blank, seeds, 0.52, 0.06);
}

} // namespace quillmar::exfat
