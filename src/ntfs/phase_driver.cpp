// The phase driver and the paged phase.
#include "ntfs/phase_driver.h"

#include <fmt/format.h>

#include "foundation/log.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/directory_phases.h"
#include "ntfs/directory_scope.h"
#include "ntfs/logfile_pass.h"
#include "platform/device_paths.h"

namespace quillmar::ntfs {

namespace {

constexpr std::string_view log_target = "quillmar::ntfs::phase_driver";
// At 8 records per bitmap byte, this is the size for 1,048,576 records; a smaller bitmap is not
// used for the estimate.
constexpr std::size_t small_bitmap_bytes = 0x20000;

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds. A negative span becomes 0, because the cast to unsigned would
// otherwise turn it into a huge number.
std::uint64_t milliseconds_of(Clock::duration elapsed)
{
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

} // namespace

// Each bitmap byte covers 8 records, so 0x20000 bytes give 1,048,576, while 0x1FFFF bytes fall
// back to the default. The driver only stores the result in the statistics; no phase is bounded by
// it here.
std::uint64_t phase_record_estimate(std::size_t bitmap_bytes)
{
    if (bitmap_bytes < small_bitmap_bytes)
        return default_record_estimate;
    std::uint64_t const bytes = bitmap_bytes;
    // The limit is tested before multiplying, since the product would wrap to a small number.
    return bytes > (~std::uint64_t { 0 } >> 3) ? ~std::uint64_t { 0 } : bytes * 8;
}

// Scans the $MFT page by page, on this thread or on several, then hands everything found to
// merge_candidates, which adds to the accepted list. Depending on the options it runs before or
// after the other phases, so the skip set may be empty or already filled.
void phase_paged_mft(PhaseContext& context)
{
    if (!context.options.paged || !context.time_left())
        return;
    context.progress.emit_scan_progress(0.0,
        context.options.volume_mode ? "Phase 1 $MFT paged (full disk metadata, read-only)"
                                    : "Phase 3 $MFT paged (dir_frns parent directories only)");
    // args keeps only a pointer to this copy, so it must live until the scan below has returned.
    const FrnSet skip = context.seen_frns;
    MftScanArgs args;
    // Records are parsed without a fallback name or parent and without a live-path check; the path
    // probe goes to merge_candidates instead.
    args.context = context.parse_context(std::nullopt, false, 0, false);
    args.piece_records = context.options.page_records;
    args.deadline = context.deadline;
    args.skip_set = &skip;
    args.include_live = context.options.keep_orphans;
    args.noise_mode = context.options.noise_mode;
    std::vector<DeletedEntry> found;
    // Only the single-threaded scan is given the progress sink. The parallel one also takes the
    // opened volume, for its workers' own handles.
    if (context.options.workers <= 1) {
        found = mft_page_scan(context.mft, args, context.stats.scan, context.progress);
    } else {
        auto chunked
            = parallel_mft_chunk_scan(context.volume, context.mft, args, context.options.workers, context.stats.scan);
        // A failed parallel scan is logged and leaves found empty, so the merge adds nothing and
        // the candidates of the other phases are kept.
        if (chunked)
            found = std::move(*chunked);
        else
            foundation::log_warn(log_target, "paged $MFT phase failed: {}", chunked.error().message);
    }
    // The shared seen set stays as it was before this phase, so the record numbers accepted here are not added.
    std::size_t const before = context.accepted.size();
    merge_candidates(context.scope, context.stats, context.accepted, nullptr, std::move(found), context.path_exists,
        context.options.workers);
    // Counts what the merge really added, not what the scan found: 120 accepted before and 150
    // after add 30, even if found held more.
    context.stats.paged += static_cast<std::uint32_t>(context.accepted.size() - before);
}

// Sets up one PhaseContext, runs the phases in one of three orders, then the optional $LogFile
// pass on the time left, and finally moves the accepted candidates into the result. The phases
// return nothing: they communicate through the context.
core::Result<MftPhaseResult> run_mft_phases(const DirectoryScope& scope, const NtfsVolume& volume,
    std::chrono::nanoseconds budget, const RecordHints* hints, const MftScanOptions& options, NtfsScanSender& sender,
    const NtfsScanEnvironment& environment)
{
    Clock::time_point const start = environment.now();
    const char upper = volume.letter;
    // volume.mft must be set; it is dereferenced without a test.
    const MftReader& mft = *volume.mft;

    ScanChannelProgress progress = send_progress_closure(sender);
    const LivePathProbe path_exists = environment.path_probe(volume);

    MftPhaseResult result;
    // The context refers to this record, so what the phases count lands directly in the result.
    MftPhaseStats& stats = result.stats;
    stats.folder = scope.path;
    stats.dir_count = scope.dir_frns.size();
    stats.mft_estimate = phase_record_estimate(mft.bitmap().size());

    // The context holds references to progress, path_exists and stats, so these locals must be
    // declared before it and outlive it. The deadline counts from start, which charges the setup
    // above to the budget.
    PhaseContext context { .mft = mft,
        .volume = volume.opened,
        .letter = upper,
        .deadline = environment.deadline(start, budget),
        .hints = hints,
        .scope = scope,
        .options = options,
        .path_exists = path_exists,
        .progress = progress,
        .stats = stats,
        .sleep = environment.sleep,
        .wording = environment.wording };

    progress.emit_scan_progress(
        0.0, fmt::format("Strict directory FRN: {} folders, parent FRN matches parent_match_frns", stats.dir_count));
    // Folder scan: the paged phase comes last, so it can skip the records the narrower phases have
    // already accepted.
    if (!options.volume_mode) {
        phase_directory_index(context);
        phase_vicinity(context);
        phase_local_band(context);
        phase_usn_hints(context);
        phase_paged_mft(context);
    } else if (!options.paged_last) {
        // Nothing has been accepted yet, so the paged phase starts with an empty skip set and
        // covers the records without exclusions from earlier phases.
        progress.emit_scan_progress(0.0, "Phase 1 MFT paged scan (full disk metadata, read-only)");
        phase_paged_mft(context);
        phase_directory_index(context);
        phase_dir_vicinity_confirmed(context);
        phase_usn_hints(context);
    } else {
        progress.emit_scan_progress(0.0, "Phase 1 Directory index + Vicinity FRN (build paths first)");
        phase_directory_index(context);
        phase_whole_folder_deletion(context);
        phase_dir_vicinity_confirmed(context);
        phase_usn_hints(context);
        progress.emit_scan_progress(0.0, "Phase 4 MFT paged (full disk deleted records)");
        phase_paged_mft(context);
    }

    Clock::duration const elapsed = environment.now() - start;
    // Never negative: with a budget of 60 s, 45 s elapsed leave 15 s and 70 s leave zero. The pass
    // below is called even with zero left.
    std::chrono::nanoseconds const remaining = elapsed >= budget
        ? std::chrono::nanoseconds::zero()
        : budget - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    if (options.logfile || options.delayed_retry) {
        // The phases defer no records, so the pass has no pending map to work from.
        const FrnSet retry_skip = context.seen_frns;
        // Records accepted by the paged phase alone are missing from this set, because that phase
        // does not add to seen_frns.
        const LogfilePassCounts counts
            = logfile_pass(context, nullptr, retry_skip, remaining, options.logfile, options.delayed_retry);
        if (options.logfile)
            stats.logfile = counts.logfile;
        if (options.delayed_retry)
            stats.retry = counts.retry;
        stats.pending = counts.pending;
    }
    // Copied after the $LogFile pass, which shares the context, so that any reads it makes through
    // the cache are included.
    stats.cache_reads = context.cache.reads;
    stats.cache_hits = context.cache.hits;
    // The clock is read again, so the reported time covers the $LogFile pass too.
    stats.elapsed_ms = milliseconds_of(environment.now() - start);
    // A text set earlier in the run is kept.
    if (stats.text.empty())
        stats.text = "Complete";
    // Must stay last: the paged count and the $LogFile pass work on the accepted list before it is
    // emptied here.
    result.items = context.accepted.take_items();
    return result;
}

core::Result<MftPhaseResult> run_mft_phases(const DirectoryScope& scope, char letter, std::chrono::nanoseconds budget,
    const RecordHints* hints, const MftScanOptions& options, NtfsScanSender& sender,
    const NtfsScanEnvironment& environment)
{
    // The volume lives in this frame until the scan returns, as the phases only borrow it. If
    // opening fails, the error is returned before any progress is sent.
    const NtfsVolume volume = TRY(environment.open_volume(letter));
    return run_mft_phases(scope, volume, budget, hints, options, sender, environment);
}

core::Result<std::pair<DirectoryScope, MftPhaseResult>> build_dir_frn_map_then_scan(const NtfsVolume& volume,
    const std::string& folder_path, std::chrono::nanoseconds budget, const RecordHints* hints,
    const MftScanOptions& options, NtfsScanSender& sender, const NtfsScanEnvironment& environment)
{
    send_scan_progress_text(sender, "Building directory FRN mapping table...");
    // The budget starts inside run_mft_phases, so the time spent building this map is not charged
    // to it.
    DirectoryScope scope = TRY(build_dir_frn_map(folder_path, volume, environment));
    MftPhaseResult result = TRY(run_mft_phases(scope, volume, budget, hints, options, sender, environment));
    // The scope is moved only now, because the phases borrowed it by reference.
    return std::make_pair(std::move(scope), std::move(result));
}

core::Result<std::pair<DirectoryScope, MftPhaseResult>> build_dir_frn_map_then_scan(const std::string& folder_path,
    std::chrono::nanoseconds budget, const RecordHints* hints, const MftScanOptions& options, NtfsScanSender& sender,
    const NtfsScanEnvironment& environment)
{
    const auto letter = platform::drive_letter_of_path(folder_path);
    if (!letter)
        return core::fail(core::ErrorCode::NotFound, "Cannot identify drive letter");
    const NtfsVolume volume = TRY(environment.open_volume(*letter));
    return build_dir_frn_map_then_scan(volume, folder_path, budget, hints, options, sender, environment);
}

} // namespace quillmar::ntfs
