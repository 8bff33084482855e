// The deleted-file scan of a FAT volume: directory phase, orphan-chain phase and their progress texts.
#include "fat/fat_scan.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "fat/fat_names.h"
#include "ipc/volume_opener.h"

namespace quillmar::fat {

using core::ErrorCode;

namespace {

using Clock = std::chrono::steady_clock;

// Walks a FAT volume and collects deleted files into one result list. run() seeds the work, loads
// the table cache, parses the fixed root of FAT12/16, drains the directory queue and then, if
// asked and time remains, looks for cluster chains that nothing has claimed. The phases share
// m_state: the directory phase fills claimed_clusters, and the orphan phase leaves those clusters
// out, so their order matters. The free functions at the end open a volume, build a run
// description and go through scan_fat_volume.
constexpr std::uint32_t max_dirs_read = 0x8000;
constexpr std::uint64_t orphan_cluster_limit = 65535;
// Compared with the whole item list, so items from the directory phase count towards it too.
constexpr std::size_t orphan_item_limit = 16384;
constexpr double throttle_step = 0.005;
// Floor for the divisor of the directory progress, so that a zero or tiny time limit neither
// divides by zero nor makes the bar jump.
constexpr double minimum_expected_seconds = 30.0;

// One run's progress: x is the scan's own 0..1 value, mapped into the band when sent.
class ProgressReporter {
public:
    ProgressReporter(devices::ProgressBand band, devices::ScanProgressSink& sink)
        : m_sink(band, sink)
    {
    }

    // Leaves m_last alone, so a caller that wants later throttled messages measured from here
    // calls set_last as well.
    void always(double x, std::string_view message) { m_sink.emit_scan_progress(x, message); }

    // Sent only when x has grown by at least the throttle step since the last message sent.
    void throttled(double x, std::string_view message)
    {
        // A smaller x is dropped too, so throttled messages never fall behind m_last; after
        // set_last(0.04) the next one goes out from about 0.045.
        if (x < m_last + throttle_step)
            return;
        m_last = x;
        always(x, message);
    }

    void set_last(double x) { m_last = x; }

private:
    devices::BandedProgress m_sink;
    double m_last { 0.0 };
};

// Keeps references to the volume, geometry, run and options, so all of them must outlive it. Good
// for one run() call, which moves the item list out of the state.
class FatScan {
public:
    FatScan(platform::RandomAccessReader& volume, const FatGeometry& geometry, const FatScanRun& run,
        const FatScanOptions& options, devices::ScanProgressSink& progress)
        : m_volume(volume)
        , m_geometry(geometry)
        , m_run(run)
        , m_options(options)
        , m_progress(run.band, progress)
    {
    }

    core::Result<std::vector<FatFoundItem>> run()
    {
        // The FAT32 root is an ordinary cluster chain, so it enters the queue as a directory of
        // depth 0; the other types have a fixed region, read by read_fixed_root.
        if (m_geometry.is_fat32()) {
            if (!m_geometry.is_valid_cluster(m_geometry.root_cluster))
                return core::fail(
                    ErrorCode::Corrupt, fmt::format("invalid FAT32 root cluster {}", m_geometry.root_cluster));
            m_state.dir_clusters.insert(m_geometry.root_cluster);
            m_state.queue.push_back(PendingFatDir { m_geometry.root_cluster, m_run.root_path, 0 });
        }
        m_start = now();
        // Adding a huge limit to the start would overflow the clock's range, so the limit is
        // compared with the room left and the deadline capped at the maximum.
        const auto room = Clock::time_point::max() - m_start;
        m_deadline = m_options.time_limit >= room ? Clock::time_point::max() : m_start + m_options.time_limit;

        m_progress.always(0.02, "Loading FAT table...");
        // Must be filled before the first context() call, which takes a pointer into it; without a
        // cache, entry lookups read sectors.
        m_cache = load_fat_table_cache(m_geometry, m_volume);
        m_progress.always(
            0.04, m_cache ? "FAT directory entry scanning..." : "FAT table load skipped; using sector reads...");
        m_progress.set_last(0.04);

        TRY_VOID(read_fixed_root());
        TRY_VOID(directory_phase());
        if (m_options.orphan_scan && !deadline_passed())
            TRY_VOID(orphan_phase());

        m_progress.always(0.98, fmt::format("FAT scan completed, found {} items", m_state.items.size()));
        return std::move(m_state.items);
    }

private:
    Clock::time_point now() const { return m_options.clock ? m_options.clock() : Clock::now(); }
    bool deadline_passed() const { return now() >= m_deadline; }

    // The result borrows: its cache pointer and scope view point into m_cache and m_run, so it is
    // valid only while this object and the run live.
    FatDirContext context() const
    {
        std::optional<std::string_view> scope;
        if (m_run.scope)
            scope = *m_run.scope;
        return FatDirContext { m_geometry, m_volume, m_cache ? &*m_cache : nullptr, scope, m_options.orphan_scan };
    }

    core::Result<void> read_fixed_root()
    {
        if (m_geometry.is_fat32())
            return {};
        const std::uint64_t root_bytes = m_geometry.root_region_bytes();
        if (root_bytes == 0)
            return {};
        // The root region counts as the first directory, so the queue loop then starts at 2 and
        // skips its message for directory 1.
        m_dirs = 1;
        m_progress.always(0.05, "Scanning FAT16 root directory...");
        const auto root = TRY(read_fat_aligned(m_geometry, m_volume, m_geometry.data_offset, root_bytes));
        parse_fat_dir_entries(root, m_geometry.data_offset, m_run.root_path, 0, context(), m_state);
        m_progress.set_last(0.05);
        return {};
    }

    core::Result<void> directory_phase()
    {
        const double expected_seconds
            = std::max(std::chrono::duration<double>(m_options.time_limit).count(), minimum_expected_seconds);
        const FatDirContext dir_context = context();
        while (!m_state.queue.empty()) {
            // Parsing is handed m_state and may append to the queue, so the entry is moved out
            // first; taking from the front keeps the walk breadth-first.
            PendingFatDir dir = std::move(m_state.queue.front());
            m_state.queue.pop_front();
            if (m_dirs >= max_dirs_read || deadline_passed()) {
                m_progress.throttled(0.82,
                    fmt::format("FAT directory scan reached limit ({} directories, found {} items)", m_dirs,
                        m_state.items.size()));
                // The waiting directories are given up, but the scan goes on with the items it
                // has.
                m_state.queue.clear();
                return {};
            }
            ++m_dirs;
            if (m_dirs == 1 || m_dirs % 8 == 0) {
                const double elapsed = std::chrono::duration<double>(now() - m_start).count();
                // A share of time, capped at 0.72 so that it stays within 0.80: 12 s of a 120 s
                // limit give 0.08 + 0.10 = 0.18.
                m_progress.throttled(0.08 + std::min(elapsed / expected_seconds, 0.72),
                    fmt::format("Expanding deleted directories {}... (found {} items)", m_dirs, m_state.items.size()));
            }

            // Claimed before the walk, so that a directory whose chain cannot be followed is still
            // not taken for an orphan start.
            m_state.claimed_clusters.insert(dir.first_cluster);
            auto chain = follow_fat_chain(m_geometry, m_volume, dir.first_cluster, dir_context.cache);
            if (!chain) {
                if (!is_volume_boundary_error(chain.error()))
                    return core::fail(std::move(chain.error()));
                m_progress.throttled(0.08 + std::min(static_cast<double>(m_dirs) / max_dirs_read, 0.72),
                    fmt::format("Skipping invalid cluster {} (parameter error)", dir.first_cluster));
                continue;
            }
            m_state.claimed_clusters.insert(chain->begin(), chain->end());
            // The first cluster is read even if dir_clusters already holds it, as it does for the
            // FAT32 root inserted in run().
            for (const std::uint32_t cluster : *chain) {
                // A chain that runs into another directory's clusters (a cross-linked FAT) leaves them to it.
                if (cluster != dir.first_cluster && !m_state.dir_clusters.insert(cluster).second)
                    continue;
                const auto bytes = TRY(read_fat_cluster(m_geometry, m_volume, cluster));
                parse_fat_dir_entries(
                    bytes, m_geometry.cluster_offset(cluster), dir.path, dir.depth, dir_context, m_state);
            }
        }
        return {};
    }

    core::Result<void> orphan_phase()
    {
        m_progress.throttled(0.84, "FAT orphan cluster chain scanning...");
        const FatDirContext dir_context = context();
        // Chain starts are tested up to cluster 65534 at most, though a chain may lead to higher
        // clusters.
        const std::uint64_t end = std::min(m_geometry.cluster_end(), orphan_cluster_limit);
        for (std::uint64_t wide = first_data_cluster; wide < end; ++wide) {
            const auto cluster = static_cast<std::uint32_t>(wide);
            if (deadline_passed()) {
                m_progress.throttled(0.96, "Orphan cluster chain scan timeout");
                return {};
            }
            if (cluster >= 3 && cluster % 2048 == 0) {
                // end exceeds cluster here, so the divisor is positive. With end 65535, cluster
                // 4096 gives 4094 / 65533, about 0.062, which becomes 0.0075 above 0.84.
                const double share = static_cast<double>(cluster - 2) / static_cast<double>(end - 2);
                m_progress.throttled(std::min(share, 0.98) * 0.12 + 0.84,
                    fmt::format("Scanning FAT table... found {} orphan chains", m_state.items.size()));
            }
            if (m_state.claimed_clusters.contains(cluster))
                continue;
            // An entry that cannot be read just passes over this cluster, whereas a failure in the
            // walk below ends the phase or the scan.
            const auto entry = read_fat_entry(m_geometry, m_volume, cluster, dir_context.cache);
            // Free clusters, single-cluster chains, bad clusters and links off the volume start no chain.
            if (!entry || !is_next_cluster_link(m_geometry.fat_type, *entry) || !m_geometry.is_valid_cluster(*entry))
                continue;
            auto chain = follow_fat_chain(m_geometry, m_volume, cluster, dir_context.cache);
            if (!chain) {
                if (!is_volume_boundary_error(chain.error()))
                    return core::fail(std::move(chain.error()));
                m_progress.throttled(0.95, "Orphan cluster chain scan partially skipped (volume boundary limit)");
                return {};
            }
            // A cluster that links to itself passes the link test but yields a chain of one.
            if (chain->size() < 2)
                continue;
            // The start is unclaimed, but the chain may still run into claimed clusters; then it
            // is dropped whole rather than cut short.
            const bool reached = std::any_of(chain->begin(), chain->end(),
                [&](std::uint32_t member) { return m_state.claimed_clusters.contains(member); });
            if (reached)
                continue;

            std::string name = fmt::format("RECOVER_{:08}.dat", cluster);
            // A chain no entry reaches lies in no folder: it is shown in the folder the scan was asked about.
            std::string path = core::path_join(m_run.scope.value_or(m_run.root_path), name);
            // No entry gives the true length, so whole clusters are counted: three clusters of
            // 4096 bytes give 12288.
            const std::uint64_t size = chain->size() * m_geometry.cluster_size;
            // Claiming the members keeps later clusters of this chain from being reported as
            // chains of their own.
            if (m_state.seen_keys.insert(found_item_key(path, cluster, size)).second) {
                m_state.claimed_clusters.insert(chain->begin(), chain->end());
                m_state.items.push_back(
                    FatFoundItem { std::move(path), std::move(name), size, cluster, true, false, 0 });
            }
            if (m_state.items.size() >= orphan_item_limit)
                return {};
        }
        return {};
    }

    platform::RandomAccessReader& m_volume;
    const FatGeometry& m_geometry;
    const FatScanRun& m_run;
    const FatScanOptions& m_options;
    ProgressReporter m_progress;
    std::optional<FatTableCache> m_cache;
    FatScanState m_state;
    Clock::time_point m_start;
    Clock::time_point m_deadline;
    std::uint32_t m_dirs { 0 };
};

std::string root_of_letter(char drive_letter)
{
    std::string root(1, drive_letter);
    root += ":\\";
    return root;
}

} // namespace

core::Result<std::vector<FatFoundItem>> scan_fat_volume(platform::RandomAccessReader& volume, const FatScanRun& run,
    const FatScanOptions& options, devices::ScanProgressSink& progress)
{
    const FatGeometry geometry = TRY(parse_fat_bpb(volume));
    return FatScan(volume, geometry, run, options, progress).run();
}

core::Result<std::vector<FatFoundItem>> scan_fat_image(const std::string& image_path, char drive_letter,
    const FatScanOptions& options, devices::ProgressBand band, devices::ScanProgressSink& progress)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(image_path));
    // The run description is a temporary that lasts until the call returns, and volume must stay
    // alive as long because only its reader is passed.
    return scan_fat_volume(
        volume.reader(), FatScanRun { root_of_letter(drive_letter), std::nullopt, band }, options, progress);
}

core::Result<std::vector<FatFoundItem>> scan_fat_volume_band(
    char drive_letter, std::string_view scope, const FatScanOptions& options, devices::ScanProgressSink& progress)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(drive_letter));
    return scan_fat_volume(volume.reader(),
        FatScanRun { root_of_letter(drive_letter), std::string(scope), folder_scan_band }, options, progress);
}

core::Result<std::vector<FatFoundItem>> scan_fat_deleted(
    char drive_letter, const FatScanOptions& options, devices::ProgressBand band, devices::ScanProgressSink& progress)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(drive_letter));
    return scan_fat_volume(
        volume.reader(), FatScanRun { root_of_letter(drive_letter), std::nullopt, band }, options, progress);
}

} // namespace quillmar::fat
