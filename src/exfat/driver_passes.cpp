// The driver's own loops of the exFAT deep scan.
#include "exfat/driver_passes.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/item_room.h"
#include "exfat/residues.h"

namespace quillmar::exfat {

namespace {

// Collects deleted and lost entries by running successive loops over one shared
// ExfatDeepScanState. The root walk seeds dir_queue and dir_paths, the rebuild drains the queue
// while the directory parser refills it, and the residue and slack loops iterate the dir_paths
// gathered so far. The raw loops need no tree and read the volume by byte range or cluster number.
// All finds land in state.dir.found. The root walk has to precede the rebuild: it sets
// live_walk_whole, which the rebuild only ever lowers.
constexpr std::size_t raw_pass_item_limit = 65535;
constexpr std::uint64_t raw_chunk_units = 64;
constexpr std::uint64_t raw_progress_units = 2048;

double ratio(double done, double total)
{
    return std::min(done / total, 0.98);
}

ExfatResidueTarget target_in(ExfatDeepScanState& state, std::string_view parent)
{
    return ExfatResidueTarget { parent, state.scope_view(), state.dir.found };
}

// Runs two scans over one buffer: the first at aligned entry positions, the second at every byte
// offset, for remains that lost their alignment. root_directory reaches only the first.
void scan_buffer(ExfatDeepScanState& state, core::Bytes buffer, std::string_view parent, bool root_directory)
{
    const ExfatResidueTarget target = target_in(state, parent);
    scan_buffer_entry_sets(
        buffer, target, state.geometry, ExfatBufferScanFlags { state.extended, true, root_directory });
    scan_buffer_residues_bytewise(buffer, target);
}

} // namespace

void walk_root_directory(ExfatDeepScanState& state)
{
    std::uint32_t const root = state.geometry.root_cluster;
    if (!exfat_cluster_is_valid(state.geometry, root))
        return;
    // Stored before the read, so the residue and slack passes still visit a root that could not be
    // read here.
    state.dir.dir_paths[root] = state.base_path;
    // This does not parse the root twice: rebuild_directory_tree starts with the root in its
    // visited set and passes over the entry.
    state.dir.dir_queue.push_back(ExfatQueuedDir { root, state.base_path });
    state.report(0.06, "Scanning root directory for deleted entries...");
    const auto read = read_exfat_directory(state.geometry, state.volume, root);
    if (!read) {
        // Without the chain only the first cluster is known to be live; live_walk_whole keeps the
        // value it had.
        state.dir.live_runs.add(ExfatClusterRun { root, 1 });
        return;
    }
    state.dir.live_runs.add(read->clusters);
    // An all-zero root lists no files and so says nothing about what is live; it does not count as
    // whole even when the full chain was read.
    state.live_walk_whole = read->whole && !buffer_is_all_zero(read->bytes);
    parse_exfat_dir_entries(read->bytes, state.base_path, state.scope_view(), state.geometry, state.volume,
        state.bitmap_bytes(), state.dir, ExfatDirPassFlags { state.extended, true, false, false, { true, root } });
    if (state.dir.live_data_missed)
        state.live_walk_whole = false;
}

void rebuild_directory_tree(ExfatDeepScanState& state)
{
    const ExfatTimePoint deadline = state.deadlines.rebuild_deadline();
    // Each first cluster is handled once, so an entry that points back to an ancestor cannot make
    // the loop endless.
    std::unordered_set<std::uint32_t> visited { state.geometry.root_cluster };
    std::size_t folders = 0;
    while (!state.dir.dir_queue.empty()) {
        ExfatQueuedDir next = std::move(state.dir.dir_queue.front());
        state.dir.dir_queue.pop_front();
        if (state.has_passed(deadline)) {
            state.report(0.48,
                fmt::format(
                    "Directory rebuild timeout (scanned {} folders, found {} items)", folders, state.items().size()));
            // The folders still queued were never read, so the live files they list stay unknown.
            state.dir.dir_queue.clear();
            state.live_walk_whole = false;
            return;
        }
        std::uint32_t const cluster = next.first_cluster;
        if (cluster == state.geometry.root_cluster || !visited.insert(cluster).second)
            continue;
        ++folders;
        if (folders == 1 || folders % 16 == 0) {
            // f / (f + 256) rises fast and is then capped: 16 folders give 16/272, about 0.059,
            // while 32 would give 0.111 and count as 0.08. Elapsed time adds at most 0.22.
            const double f = static_cast<double>(folders);
            const double value = 0.26 + std::min(state.progress.elapsed_seconds() / state.deadlines.total_seconds, 0.22)
                + std::min(f / (f + 256.0), 0.08);
            state.report(value,
                fmt::format("{} Scanned {} folders, {} deleted items found", "Rebuilding directory structure...",
                    folders, named_deleted_count(state.items())));
        }
        // Recorded before the read, so an unreadable folder still counts as live and keeps its
        // path for the later passes.
        state.dir.dir_cluster_set.insert(cluster);
        state.dir.dir_paths[cluster] = next.path;
        const auto read = read_queued_dir(state.geometry, state.volume, next);
        if (!read) {
            state.live_walk_whole = false; // the files it lists are unknown
            continue;
        }
        // So are those past a cut.
        if (!read->whole)
            state.live_walk_whole = false;
        state.dir.dir_cluster_set.insert(read->clusters.begin(), read->clusters.end());
        // A directory without a chain holds what its entry gave; its FAT entries mean nothing.
        if (next.contiguous_bytes == 0)
            state.dir.live_runs.add(read->clusters);
        parse_exfat_dir_entries(read->bytes, next.path, state.scope_view(), state.geometry, state.volume,
            state.bitmap_bytes(), state.dir,
            ExfatDirPassFlags { state.extended, false, false, false, { true, cluster } });
    }
    if (state.dir.live_data_missed)
        state.live_walk_whole = false;
}

void scan_known_directory_residues(ExfatDeepScanState& state, const ExfatResiduePassPlan& plan)
{
    const double n = static_cast<double>(std::max<std::size_t>(state.dir.dir_paths.size(), 1));
    std::size_t i = 0;
    for (const auto& [cluster, path] : state.dir.dir_paths) {
        if (state.has_passed(plan.deadline)) {
            state.report(plan.timeout_value, "Directory residue scan timeout");
            return;
        }
        ++i;
        if (i == 1 || i % 8 == 0) {
            // i counts from 1: with 8 directories the first report is base + span / 8, and the
            // last is held at base + 0.98 * span by the cap in ratio.
            state.report(plan.base + plan.span * ratio(static_cast<double>(i), n),
                fmt::format("Directory residue scan {}/{}... found {} items", i, state.dir.dir_paths.size(),
                    state.items().size()));
        }
        scan_directory_residues(state.geometry, state.volume, cluster, target_in(state, path), state.extended);
    }
}

void scan_raw_volume_bytes(ExfatDeepScanState& state)
{
    const ExfatGeometry& geometry = state.geometry;
    state.report(0.50, "Raw byte scanning entire volume (searching for deleted entry residues)...");
    state.report(0.50, "Full volume raw scanning...");
    std::uint64_t const unit = std::max<std::uint64_t>(geometry.sector_size, 512);
    std::uint64_t const chunk_bytes = raw_chunk_units * unit;
    // Without an explicit bound the volume ends with its last cluster: a heap at 1048576 with 1000
    // clusters of 4096 bytes ends at 5144576. The count is widened first so the product is formed
    // in 64 bits.
    std::uint64_t const end = geometry.end_bound != 0
        ? geometry.end_bound
        : geometry.heap_base + std::uint64_t { geometry.cluster_count } * geometry.cluster_size;
    std::string const before_heap = core::path_join(state.lost_folder, "Raw Scan");
    std::uint64_t position = 0;
    std::uint64_t units = 0;
    ExfatItemLimit limit(raw_pass_item_limit);
    while (position < end) {
        if (state.has_passed(state.deadlines.main_deadline))
            return;
        // The last chunk may be shorter than the others. A tail below one unit ends the pass
        // unread, such as 300 bytes with a unit of 512.
        std::uint64_t const length = std::min(end - position, chunk_bytes);
        if (length < unit)
            return;
        const auto data = read_volume_at(state.volume, position, length);
        if (!data) {
            position += unit; // a bad sector costs one unit, not the chunk
            continue;
        }
        std::uint64_t const chunk_start = position;
        position += length;
        // Only units that were read count, so the sum stays a multiple of 64 over full chunks even
        // after a failed read has shifted position. The progress test below can therefore match
        // after every 32 full chunks.
        units += length / unit;
        if (buffer_is_all_zero(*data))
            continue;
        // Entries before the cluster heap belong to no folder; those in it are the root's unless a later pass
        // knows better. A chunk that straddles the heap's start is judged in two parts.
        core::Bytes const chunk = *data;
        // With the heap at 40960 and a 32768-byte chunk starting at 32768, the first 8192 bytes go
        // under before_heap and the other 24576 under the base path. A chunk that starts at or
        // past the heap has a system part of 0.
        std::uint64_t const system_part = geometry.heap_base > chunk_start
            ? std::min<std::uint64_t>(geometry.heap_base - chunk_start, chunk.size())
            : 0;
        if (system_part > 0)
            scan_buffer(state, chunk.first(static_cast<std::size_t>(system_part)), before_heap, false);
        if (system_part < chunk.size())
            scan_buffer(state, chunk.subspan(static_cast<std::size_t>(system_part)), state.base_path, false);
        if (units % raw_progress_units == 0) {
            state.report(0.50 + 0.14 * ratio(static_cast<double>(position), static_cast<double>(end)),
                fmt::format("Full volume raw scan... found {} items", state.items().size()));
        }
        // Tested after the scans, so the finds of the chunk that crosses the limit are kept.
        if (limit.exceeded(state))
            return;
    }
}

void scan_raw_clusters(ExfatDeepScanState& state)
{
    const ExfatGeometry& geometry = state.geometry;
    state.report(0.64, "Raw directory entry scanning all clusters...");
    // Cluster numbers start at 2, so 100 clusters run from 2 to 101. The 64-bit arithmetic keeps
    // the largest counts from wrapping, which would end the loop early or never.
    std::uint64_t const last = std::uint64_t { geometry.cluster_count } + 1;
    ExfatItemLimit limit(raw_pass_item_limit);
    for (std::uint64_t c = 2; c <= last; ++c) {
        if (state.has_passed(state.deadlines.final_deadline)) {
            state.report(0.72, "Cluster scan timeout");
            return;
        }
        if (c >= 3 && c % 256 == 0) {
            state.report(0.64 + 0.08 * std::min(cluster_walk_share(geometry, c), 0.98),
                fmt::format("Cluster raw scanning... found {} items", state.items().size()));
        }
        const auto cluster = static_cast<std::uint32_t>(c);
        const auto data = read_cluster_whole(geometry, state.volume, cluster);
        if (buffer_is_all_zero(data))
            continue;
        // Only the root's first cluster is recognised; later clusters of its chain are filed under
        // lost_folder like the rest.
        const bool is_root = cluster == geometry.root_cluster;
        scan_buffer(state, data, is_root ? state.base_path : state.lost_folder, is_root);
        if (limit.exceeded(state))
            return;
    }
}

void scan_known_directory_slack(ExfatDeepScanState& state)
{
    state.report(0.72, "Directory cluster slack scanning (UTF-16 / stream residues)...");
    // A copy: the slack step adds items only, but the list is walked while the scans run.
    const std::vector<std::pair<std::uint32_t, std::string>> directories(
        state.dir.dir_paths.begin(), state.dir.dir_paths.end());
    const double n = static_cast<double>(std::max<std::size_t>(directories.size(), 1));
    const ExfatTimePoint deadline = state.deadlines.final_deadline;
    // Handed into the slack step as well, so a long directory can be cut off partway.
    const auto should_stop = [&state, deadline] { return state.has_passed(deadline); };
    for (std::size_t k = 0; k < directories.size(); ++k) {
        if (should_stop())
            return;
        // k counts from 0, so the share stays below 1 without a cap: four directories report 0.72,
        // 0.785, 0.85 and 0.915.
        state.report(0.72 + 0.26 * static_cast<double>(k) / n, "目录 slack UTF-16/stream 扫描…");
        const auto& [cluster, path] = directories[k];
        scan_directory_slack(state.geometry, state.volume, cluster, target_in(state, path), should_stop);
    }
}

} // namespace quillmar::exfat
