// The exFAT volume road through fls.
#include "scan/exfat_volume_pipeline.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/physical_source.h"
#include "foundation/log.h"
#include "foundation/tool_config_file.h"
#include "index/path_forms.h"
#include "index/tree_writer.h"
#include "platform/process_info.h"
#include "scan/exfat_listing_layers.h"
#include "scan/fls_import.h"
#include "scan/fls_layer.h"
#include "scan/fls_orphans.h"
#include "scan/index_counters.h"
#include "scan/nameless_import.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "scan/scan_tools.h"
#include "scan/store_access.h"
#include "scan/volume_pipeline.h"
#include "tools/fls_runners.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;
using namespace std::chrono_literals;

constexpr auto root_listing_limit = 60s;
constexpr auto budget_without_limit = 120s;
constexpr std::size_t most_carved_files = 2000;
// How often the listing's count goes to the page while fls runs, and the count at which its share of the bar is
// half used (the share is never used up: how many names fls will list is not known beforehand).
constexpr auto listing_report_interval = 250ms;
constexpr double half_listing_entries = 5000.0;

// What the volume's one fls run gave: the volume's own deleted names grouped by the folder that holds them, in walk
// order, and the deleted files fls found only in its orphan folder.
struct ListedVolume {
    std::vector<FlsListedFolder> folders;
    std::vector<tools::FlsEntry> orphans;
};

// The listing's count on the bar while fls runs: the first name at once, then at most one report per interval.
class ListingProgress {
public:
    ListingProgress(ScanContext& context, const std::string& task_id, devices::ProgressBand band)
        : m_context(context)
        , m_task_id(task_id)
        , m_band(band)
    {
    }

    void operator()(const tools::FlsListingCount& count)
    {
        const auto now = m_context.clock.now();
        if (m_last_report && now - *m_last_report < listing_report_interval)
            return;
        m_last_report = now;
        const auto entries = static_cast<double>(count.entries);
        emit_scan_progress(m_context, m_task_id, m_band.map(entries / (entries + half_listing_entries)),
            fmt::format("Listed {} deleted entries ({} folders) so far...", count.entries, count.folders));
    }

private:
    ScanContext& m_context;
    const std::string& m_task_id;
    devices::ProgressBand m_band;
    std::optional<ScanClock::TimePoint> m_last_report;
};

class ExfatVolumeRoad {
public:
    ExfatVolumeRoad(ScanContext& context, const std::string& task_id, const std::string& source,
        const devices::VolumeSource& volume, const ScanPhasePlan& plan, std::filesystem::path log_path)
        : m_context(context)
        , m_task_id(task_id)
        , m_source(source)
        , m_volume(volume)
        , m_plan(plan)
        , m_metadata(plan.band_of(ScanPhase::Mft))
        , m_carving(plan.band_of(ScanPhase::Carve))
        , m_device(tools::normalize_volume_device_path(device_text()))
        , m_log_path(std::move(log_path))
    {
    }

    AppResult<void> run()
    {
        start_log();
        const double m0 = m_metadata.lo;
        send(m0, fmt::format("fls log: {} (created at scan start, grows with fls output)", m_log_path.string()),
            Persist::No);
        send(m0 + 0.003, devices::format_msg("exfatScanDetail"));
        if (!platform::process_is_elevated())
            send(m0 + 0.01, devices::format_msg("tipAdminDirect"));
        send(m0 + 0.005, "fls scanning...");

        std::uint64_t total = 0;
        if (const auto fls = find_fls(foundation::effective_tool_config())) {
            total = TRY(list_volume(*fls));
        } else {
            send(m0, "fls.exe (TSK) not found, please configure Sleuth Kit path in settings", Persist::No);
        }
        const bool nothing_found = total == 0;
        if (nothing_found)
            report_nothing_found();
        TRY_VOID(carving_decision(total, nothing_found));
        send_final_summary();
        return {};
    }

private:
    std::string device_text() const
    {
        const std::string_view trimmed = core::trim_white_space(m_source);
        if (trimmed.starts_with("\\\\.\\"))
            return std::string(trimmed);
        return devices::volume_device_path(std::string(1, m_volume.letter));
    }

    double walk_start() const { return m_metadata.lo + 0.08; }
    double walk_end() const { return m_metadata.hi - 0.04; }
    // fls runs for most of the road's time and the folders are written quickly after: the listing moves the bar
    // from the root text to three quarters into the walk's band, the folders' layers over its last quarter.
    double layers_start() const { return walk_start() + 0.75 * (walk_end() - walk_start()); }

    void send(double fraction, const std::string& text, Persist persist = Persist::Yes)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, persist);
    }

    // A log that cannot be made only means the listings cannot append to it.
    void start_log() const
    {
        std::error_code error;
        std::filesystem::create_directories(m_log_path.parent_path(), error);
        std::ofstream log(m_log_path, std::ios::binary | std::ios::trunc);
        log << fmt::format("# step1: fls -f exfat -d -p {0} | step2+: fls -f exfat -d -p {0} <dir_inode> (level by "
                           "level)\n",
            m_device);
    }

    // Every deleted name of the volume from one fls run. A run that fls did not finish (its time limit, an exit with
    // an error, a signal) keeps what it listed, and the scan ends as partial.
    AppResult<ListedVolume> list_volume_names(const std::filesystem::path& fls)
    {
        emit_scan_message(m_context, m_task_id, tools::fls_exfat_volume_command_text(m_device));
        const auto limit = root_listing_limit + m_plan.mft_time_limit.value_or(budget_without_limit);
        const auto cancelled = [this] { return m_context.control.is_cancelled(m_task_id); };
        ListingProgress progress(m_context, m_task_id, { m_metadata.lo + 0.02, layers_start() });
        tools::FlsListing listing
            = TRY(tools::fls_list_exfat_volume(fls, m_device, limit, m_log_path, cancelled, std::ref(progress)));
        if (listing.end == tools::FlsListingEnd::Cancelled)
            foundation::log_warn(scan_log_target,
                "exFAT volume listing of {}: fls stopped by a cancel; {} deleted names listed", m_device,
                listing.entries.size());
        if (listing.end == tools::FlsListingEnd::Cut) {
            foundation::log_warn(scan_log_target,
                "exFAT volume listing of {} is incomplete: {}; {} deleted names listed; fls standard error: {}",
                m_device, listing.cut_reason, listing.entries.size(),
                listing.standard_error.empty() ? "(none)" : listing.standard_error);
            m_context.control.mark_partial(m_task_id, listing.cut_reason);
        }
        ListedVolume listed;
        listed.orphans = take_fls_orphans(listing.entries);
        std::size_t too_deep = 0;
        listed.folders = split_fls_listing(std::move(listing.entries), deepest_listed_folder, too_deep);
        if (too_deep > 0)
            foundation::log_warn(scan_log_target,
                "exFAT volume listing of {}: {} names below folders deeper than {} not listed", m_device, too_deep,
                deepest_listed_folder);
        return listed;
    }

    // The root's deleted names, then the folders below it level by level; the number of nodes written.
    AppResult<std::uint64_t> list_volume(const std::filesystem::path& fls)
    {
        FlsFolderCache cache;
        send(m_metadata.lo,
            format_phase_message(ScanPhase::Mft, m_volume.root, devices::format_msg("exfatDeletedScan")));
        send(m_metadata.lo + 0.02, devices::format_msg("exfatRootScan"));
        ListedVolume listed = TRY(list_volume_names(fls));
        std::vector<FlsListedFolder>& folders = listed.folders;

        std::uint64_t total = 0;
        if (!folders.empty() && folders.front().path.empty()) {
            FlsLayerRequest root;
            root.drive_letter = m_volume.letter;
            root.under_deleted_root = m_plan.virtual_roots;
            const FlsLayerResult root_layer
                = TRY(import_listed_folder(m_context, m_task_id, root, std::move(folders.front().entries), cache));
            total = root_layer.imported;
            folders.erase(folders.begin());
            if (total > 0)
                emit_tree_updated(m_context, m_task_id, total);
        }
        if (!folders.empty()) {
            FlsLayerImportPlan layers;
            layers.drive_letter = m_volume.letter;
            layers.under_deleted_root = m_plan.virtual_roots;
            layers.band = { layers_start(), walk_end() };
            total += TRY(import_fls_layers(m_context, m_task_id, layers, std::move(folders), cache));
        }
        // Files whose folder no longer names them, below the drive's lost-path root as the NTFS road places its
        // orphans; a cancel that ended the layers ends them too.
        if (!m_context.control.is_cancelled(m_task_id)) {
            const FlsImportCounts orphans = TRY(
                import_fls_orphans(m_context.store, m_task_id, m_volume.letter, std::move(listed.orphans), cache));
            total += orphans.total;
        }

        {
            auto guard = m_context.store.write();
            if (guard)
                (void)index::ensure_dir_chain(**guard, m_task_id);
        }
        emit_tree_updated(m_context, m_task_id, total);
        if (total > 0) {
            send(walk_end(), devices::format_msg("flsCompleted", { std::to_string(total) }));
            send(m_metadata.hi - 0.01,
                fmt::format("Scan completed: TSK {} items + built-in engine {} deleted/recoverable items", total, 0));
        } else {
            send(walk_end(), devices::format_msg("flsNoDeletedItems"), Persist::No);
        }
        return total;
    }

    void report_nothing_found()
    {
        send(walk_end(), "fls found no deleted items: please configure fls/icat and run as Administrator");
        send(walk_end(), "fls no results: please run as Administrator and check fls.exe path", Persist::No);
        send(m_metadata.hi - 0.01,
            "Direct volume scan found no deleted directory entries, will run deep content search...");
    }

    AppResult<void> carving_decision(std::uint64_t total, bool nothing_found)
    {
        if (m_plan.carve && nothing_found)
            return carve();
        if (m_plan.carve)
            send(m_metadata.hi,
                fmt::format("Found TSK {} + built-in {} metadata deleted items, skipped PhotoRec (only enabled when no "
                            "results)",
                    total, 0));
        else if (nothing_found)
            send(m_metadata.hi, "No deleted items found; enable deep scan or configure PhotoRec in settings");
        return {};
    }

    AppResult<void> carve()
    {
        send(m_carving.lo,
            format_phase_message(ScanPhase::Carve, m_volume.root,
                "Phase 2: PhotoRec deep content search (when metadata scan finds no results)"));
        if (!m_context.routes.deep_content_search)
            return core::failure(route_unavailable("deep content search"));
        CarveRequest request;
        request.source = devices::resolve_scan_device(m_device);
        request.output_name = std::string(exfat_carve_output_name);
        request.space = tools::CarveSpace::Free;
        request.band = { m_carving.lo, m_carving.hi - 0.08 };
        request.time_limit = m_plan.carve_time_limit.value_or(m_plan.deep_mode ? 480s : 240s);
        request.import_results = false;
        TRY_VOID(m_context.routes.deep_content_search(m_context, m_task_id, request));

        const std::string drive = fmt::format("{}:", core::ascii_upper(m_volume.letter));
        NamelessImport import;
        import.output_name = std::string(exfat_carve_output_name);
        import.tree_path = [&drive](const std::string& relative) {
            return index::lost_files_path(fmt::format("{}\\{}", drive, relative), true);
    };
    import.limit = most_carved_files;
    const double base = m_carving.lo + 0.85 * (m_carving.hi - m_carving.lo);
    import.band = { base, m_carving.hi };
    const NamelessImportCounts counts = TRY(import_nameless_files(m_context, m_task_id, import));
    if (counts.collected == 0) {
        send(m_carving.hi, "PhotoRec found no new files (configure PhotoRec path in settings)");
    } else if (counts.collected > counts.imported) {
        send(m_carving.hi,
            fmt::format("PhotoRec import completed ({} nameless files, {} more not imported for stability)",
                counts.imported, counts.collected - counts.imported));
    } else {
        send(m_carving.hi, fmt::format("PhotoRec import completed ({} nameless files)", counts.imported));
    }
    return {};
}

    // A partition's share of a disk scan (every band ending at 0.5 or below) leaves the summary to the disk scan.
    void send_final_summary()
{
    const auto largest_end = m_plan.largest_band_end();
    if (!largest_end || *largest_end <= 0.5)
        return;
    IndexCounters counters;
    if (auto guard = m_context.store.write(); guard) {
        if (const auto index = (**guard).find_task_index(m_task_id))
            counters = { (*index)->file_count(), (*index)->deleted_file_count() };
    }
    const double at = m_plan.find_band(ScanPhase::Carve) ? m_carving.hi : 1.0;
    send(at,
        devices::format_msg("usbScanComplete", { std::to_string(counters.files), std::to_string(counters.deleted) }));
}

ScanContext& m_context;
const std::string& m_task_id;
const std::string& m_source;
const devices::VolumeSource& m_volume;
const ScanPhasePlan& m_plan;
devices::ProgressBand m_metadata;
devices::ProgressBand m_carving;
std::string m_device;
std::filesystem::path m_log_path;
}; // namespace

} // namespace quillmar::scan

AppResult<void> scan_exfat_with_fls(ScanContext& context, const std::string& task_id, const std::string& source,
    const devices::VolumeSource& volume, const ScanPhasePlan& plan)
{
    std::filesystem::path log_path = TRY(exfat_fls_log_path(task_id, volume.letter));
    return ExfatVolumeRoad(context, task_id, source, volume, plan, std::move(log_path)).run();
}

} // namespace quillmar::scan
