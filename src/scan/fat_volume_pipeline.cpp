// The FAT volume road: the route choice and the fixed route.
#include "scan/fat_volume_pipeline.h"

#include <fmt/format.h>

#include "devices/live_files.h"
#include "devices/physical_source.h"
#include "devices/volume_list.h"
#include "platform/process_info.h"
#include "scan/fat_deleted_steps.h"
#include "scan/live_file_step.h"
#include "scan/recycle_bin_step.h"
#include "scan/removable_fat_route.h"
#include "scan/scan_events.h"
#include "scan/task_progress.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;
using namespace std::chrono_literals;

// Takes one FAT volume through the bands of a scan plan in a fixed order: prepare, live files,
// directory entries, Recycle Bin, carving. Each step reports inside its own part of the progress
// range, mostly through one sending helper. The directory step steers what follows it: the
// engine's count decides whether fls runs too, and the engine's entry addresses are handed to that
// second pass. A step that fails ends the road with its error, so the steps after it do not run.
constexpr std::uint64_t most_entries_with_supplement = 199;
constexpr auto carve_limit_without_plan = 180s;

// The comparison is case-sensitive, hence the two spellings; a drive type with any other name
// counts as not removable.
bool is_removable(char letter)
{
    const std::string type = devices::drive_type_name(letter);
    return type == "Removable" || type == "removable";
}

AppResult<void> scan_fixed_fat(ScanContext& context, const std::string& task_id, const std::string& source,
    const devices::VolumeSource& volume, const ScanPhasePlan& plan, bool removable)
{
    const auto send = [&](double fraction, const std::string& text) {
        emit_scan_progress(context, task_id, fraction, text, Persist::Yes);
    };
    const auto prepare = plan.find_band(ScanPhase::Prepare);
    // The prepare band is looked up with find_band because a plan may lack it; the opening message
    // then goes out at 0.0.
    const double prepare_start = prepare ? prepare->start : 0.0;
    const std::string_view detail = removable
        ? "Read-only backup \u2192 directory scan \u2192 deep content search (no write to original disk)"
        : "Directory entries + data chain analysis + supplementary index";
    send(prepare_start, format_phase_message(ScanPhase::Prepare, volume.root, fmt::format("FAT32 \u2014 {}", detail)));
    // Lacking elevation only adds a hint just after the opening message; the scan carries on.
    if (!platform::process_is_elevated())
        send(prepare_start + 0.01, devices::format_msg("tipAdminFat"));

    if (plan.live_files) {
        const devices::ProgressBand live = plan.band_of(ScanPhase::LiveFiles);
        send(live.lo, format_phase_message(ScanPhase::LiveFiles, volume.root));
        TaskProgress walk_progress(context, task_id);
        const std::vector<std::string> paths
            = devices::enumerate_live_files_banded(volume.root, { &walk_progress, live });
        // Indexing starts 0.05 into the live band: a band of 0.10 to 0.30 gives it 0.15 to 0.30.
        // The band has to be wider than 0.05 for this range to run forward.
        TRY_VOID(index_live_files(context, task_id, paths, { live.lo + 0.05, live.hi }));
    }

    const devices::ProgressBand mft = plan.band_of(ScanPhase::Mft);
    send(mft.lo, format_phase_message(ScanPhase::Mft, volume.root, devices::format_msg("fat32DirEntries")));
    FatEntryScan entries;
    entries.letter = volume.letter;
    entries.orphan_chains = plan.deep_mode;
    // The end of the band is held back for fls. With a band of 0.30 to 0.60 the engine reports in
    // 0.30 to 0.54 and the supplement in 0.55 to 0.60.
    entries.band = { mft.lo, mft.hi - 0.06 };
    entries.under_lost_files = plan.virtual_roots;
    entries.time_limit = plan.mft_time_limit;
    const FatEngineIndexed engine = TRY(index_fat_deleted_from_mirror(context, task_id, entries));
    const std::uint64_t found = engine.added;
    std::uint64_t supplemented = 0;
    // The limit is inclusive: 199 engine entries still bring in fls, 200 do not, and supplemented
    // then stays 0 in the message below.
    if (found <= most_entries_with_supplement) {
        supplemented
            = TRY(index_fat_with_fls(context, task_id, devices::volume_device_path(std::string(1, volume.letter)),
                volume.letter, { mft.hi - 0.05, mft.hi }, plan.virtual_roots, engine.entry_addresses));
    }
    if (found + supplemented == 0)
        send(mft.hi - 0.02, devices::format_msg("fatScanEmpty"));
    else
        send(mft.hi - 0.02,
            devices::format_msg("fatIndexed",
                { std::to_string(found + supplemented), std::to_string(found), std::to_string(supplemented) }));

    // The Recycle Bin step works on a drive, so a root that yields no drive letter passes it by,
    // even when the plan has a band for it.
    if (devices::drive_letter_of_path(volume.root)) {
        const devices::ProgressBand recycle = plan.band_of(ScanPhase::Recycle);
        send(recycle.lo, format_phase_message(ScanPhase::Recycle, volume.root));
        TRY(scan_recycle_bin_step(
            context, task_id, volume.root, plan.recycle_whole_drive, plan.virtual_roots, recycle));
    }

    if (plan.carve) {
        const devices::ProgressBand carve = plan.band_of(ScanPhase::Carve);
        send(carve.lo, format_phase_message(ScanPhase::Carve, volume.root));
        // Carving reads free space only, on the device resolved from source rather than from
        // volume.root. It stops after 180 s when the plan sets no limit of its own.
        TRY_VOID(carve_volume(context, task_id, devices::resolve_scan_device(source), tools::CarveSpace::Free, carve,
            plan.carve_time_limit.value_or(carve_limit_without_plan)));
    }
    return {};
}

} // namespace

AppResult<void> scan_fat32_volume(ScanContext& context, const std::string& task_id, const std::string& source,
    const devices::VolumeSource& volume, const ScanPhasePlan& plan)
{
    const bool removable = is_removable(volume.letter);
    const auto largest_end = plan.largest_band_end();
    // A plan without any band end falls through to the fixed route, as does a removable drive
    // whose bands end at 0.45, say. The flag is passed on because the fixed route words its
    // opening text by it.
    if (removable && largest_end && *largest_end >= 0.5)
        return scan_removable_fat(context, task_id, source, volume, plan.deep_mode);
    return scan_fixed_fat(context, task_id, source, volume, plan, removable);
}

} // namespace quillmar::scan
