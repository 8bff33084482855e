// The NTFS volume road.
#include "scan/ntfs_volume_pipeline.h"

#include <fmt/format.h>

#include "devices/live_files.h"
#include "platform/process_info.h"
#include "scan/live_file_step.h"
#include "scan/ntfs_deleted_step.h"
#include "scan/recycle_bin_step.h"
#include "scan/scan_events.h"
#include "scan/task_progress.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

// Walks the steps of an NTFS volume scan in a fixed order, with the plan's switches choosing the
// steps and its bands only placing their progress. Live files and the deep deleted-entry scan
// exclude each other; the Recycle Bin, the quick deleted-entry scan and carving follow. Every step
// gets the same context and task, and TRY hands its first error to the caller before the next step
// starts.
foundation::AppResult<void> scan_ntfs_volume(ScanContext& context, const std::string& task_id, const std::string&,
    const devices::VolumeSource& volume, const ScanPhasePlan& plan)
{
    const std::string& root = volume.root;
    auto send = [&](double fraction, const std::string& text) {
        emit_scan_progress(context, task_id, fraction, text, Persist::Yes);
    };
    const auto prepare = plan.find_band(ScanPhase::Prepare);
    const devices::ProgressBand live = plan.band_of(ScanPhase::LiveFiles);
    const devices::ProgressBand mft = plan.band_of(ScanPhase::Mft);
    // A plan without a limit is passed on as zero nanoseconds; the seconds below serve only the
    // progress texts.
    const std::chrono::nanoseconds mft_limit = plan.mft_time_limit.value_or(std::chrono::nanoseconds::zero());
    const std::uint64_t mft_seconds = whole_seconds(plan.mft_time_limit);

    // find_band is used here because band_of would hide a missing Prepare band behind 0..1;
    // without one the texts go out at 0.0 and 0.01.
    send(prepare ? prepare->start : 0.0,
        format_phase_message(ScanPhase::Prepare, root, "NTFS \u2014 Metadata + change log scan"));
    if (!platform::process_is_elevated())
        send(prepare ? prepare->start + 0.01 : 0.01, devices::format_msg("tipAdminDeleted"));

    if (plan.live_files) {
        send(live.lo, format_phase_message(ScanPhase::LiveFiles, root, ""));
        TaskProgress walk_progress(context, task_id);
        const std::vector<std::string> paths = devices::enumerate_live_files_banded(root, { &walk_progress, live });
        send(live.hi - 0.08, devices::format_msg("foundFilesIndexing", { std::to_string(paths.size()) }));
        TRY_VOID(index_live_files(context, task_id, paths, { live.lo + 0.05, live.hi }));
    } else {
        send(mft.lo,
            format_phase_message(ScanPhase::Mft, root, fmt::format("Deep mode, maximum {} seconds", mft_seconds)));
        const NtfsDeletedOutcome deep_scan
            = TRY(scan_ntfs_deleted_step(context, task_id, root, mft_limit, true, plan.virtual_roots));
        // With plan_volume_deep the Mft band ends at 0.78, so this text goes out at 0.76.
        send(plan.find_band(ScanPhase::Mft) ? mft.hi - 0.02 : 0.98,
            fmt::format("Indexed {} deleted items", deep_scan.indexed));
    }

    // A root without a drive letter, such as a bare device path, gets no Recycle Bin step.
    if (devices::drive_letter_of_path(root)) {
        const devices::ProgressBand recycle = plan.band_of(ScanPhase::Recycle);
        send(recycle.lo, format_phase_message(ScanPhase::Recycle, root, ""));
        TRY(scan_recycle_bin_step(context, task_id, root, plan.recycle_whole_drive, plan.virtual_roots, recycle));
    }

    // With plan_volume_quick this runs for at most 15 seconds, after the live files and the
    // Recycle Bin.
    if (!plan.deep_mode) {
        send(mft.lo, format_phase_message(ScanPhase::Mft, root, fmt::format("Time limit {} seconds", mft_seconds)));
        TRY(scan_ntfs_deleted_step(context, task_id, root, mft_limit, false, plan.virtual_roots));
    }

    if (plan.carve) {
        const devices::ProgressBand carve = plan.band_of(ScanPhase::Carve);
        send(carve.lo, format_phase_message(ScanPhase::Carve, root, ""));
        // Carving is asked for free space only, on the device behind the root rather than on the
        // root path itself.
        TRY_VOID(carve_volume(context, task_id, devices::resolve_scan_device(root), tools::CarveSpace::Free, carve,
            plan.carve_time_limit));
    }
    return {};
}

} // namespace quillmar::scan
