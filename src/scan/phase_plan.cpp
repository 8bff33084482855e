// The phase keys, the six fixed plans and the band lookup.
#include "scan/phase_plan.h"

#include <algorithm>

namespace quillmar::scan {

namespace {

using std::chrono::seconds;

// Builds the fixed scan plans from tables of bands, limits and switches, and answers questions
// about them. Each plan function hands its table to make_plan, which copies the switches by name;
// the tables fill them by position, so their order here must match every initializer below. The
// pipelines then read the plan through find_band and band_of, and label their progress with
// format_phase_message.
struct Switches {
    bool deep_mode;
    bool virtual_roots;
    bool live_files;
    bool recycle_whole_drive;
    bool carve;
};

ScanPhasePlan make_plan(std::vector<PhaseBand> bands, std::optional<std::chrono::nanoseconds> mft_limit,
    std::optional<std::chrono::nanoseconds> carve_limit, Switches switches)
{
    ScanPhasePlan plan;
    plan.bands = std::move(bands);
    plan.mft_time_limit = mft_limit;
    plan.carve_time_limit = carve_limit;
    plan.deep_mode = switches.deep_mode;
    plan.virtual_roots = switches.virtual_roots;
    plan.live_files = switches.live_files;
    plan.recycle_whole_drive = switches.recycle_whole_drive;
    plan.carve = switches.carve;
    return plan;
}

} // namespace

std::string_view scan_phase_key(ScanPhase phase)
{
    switch (phase) {
    case ScanPhase::Prepare:
        return "scanPhasePrepare";
    case ScanPhase::Mirror:
        return "scanPhaseMirror";
    case ScanPhase::LiveFiles:
        return "scanPhaseLiveFiles";
    case ScanPhase::Mft:
        return "scanPhaseMft";
    case ScanPhase::Recycle:
        return "scanPhaseRecycle";
    case ScanPhase::Carve:
        return "scanPhaseCarve";
    case ScanPhase::Done:
        return "scanPhaseDone";
    }
    // Reached only by a value outside the named phases, which a cast can produce; the message then
    // still carries a usable key.
    return "scanPhasePrepare";
}

std::optional<PhaseBand> ScanPhasePlan::find_band(ScanPhase phase) const
{
    const auto found
        = std::find_if(bands.begin(), bands.end(), [phase](const PhaseBand& band) { return band.phase == phase; });
    if (found == bands.end())
        return std::nullopt;
    return *found;
}

devices::ProgressBand ScanPhasePlan::band_of(ScanPhase phase) const
{
    const auto band = find_band(phase);
    // The fallback looks like a step that fills the whole bar, so a caller that must tell a
    // missing band apart uses find_band.
    return band ? devices::ProgressBand { band->start, band->end } : devices::ProgressBand {};
}

std::optional<double> ScanPhasePlan::largest_band_end() const
{
    // Without this test max_element would return end(), which must not be dereferenced.
    if (bands.empty())
        return std::nullopt;
    return std::max_element(bands.begin(), bands.end(), [](const PhaseBand& a, const PhaseBand& b) {
        return a.end < b.end;
    })->end;
}

// The last bar is written even without a detail, so the text keeps four parts: Mft on "D:\" gives
// "PHASE|scanPhaseMft|D:\|".
std::string format_phase_message(ScanPhase phase, std::string_view target, std::optional<std::string_view> detail)
{
    std::string text = "PHASE|";
    text += scan_phase_key(phase);
    text += '|';
    text += target;
    text += '|';
    if (detail)
        text += *detail;
    return text;
}

ScanPhasePlan plan_volume_quick()
{
    // The bands follow the order in which scan_ntfs_volume runs a quick scan, with Mft last, and
    // each starts where the one before ends.
    return make_plan({ { 0.02, 0.05, ScanPhase::Prepare }, { 0.05, 0.72, ScanPhase::LiveFiles },
                         { 0.72, 0.78, ScanPhase::Recycle }, { 0.78, 0.92, ScanPhase::Mft } },
        seconds(15), std::nullopt, { false, true, true, true, false });
}

ScanPhasePlan plan_volume_deep()
{
    // Here Mft comes before the Recycle Bin, since with live_files off the deleted-entry scan
    // takes the place of the walk.
    return make_plan({ { 0.02, 0.04, ScanPhase::Prepare }, { 0.04, 0.78, ScanPhase::Mft },
                         { 0.78, 0.84, ScanPhase::Recycle }, { 0.84, 0.96, ScanPhase::Carve } },
        seconds(1800), std::nullopt, { true, true, false, true, true });
}

ScanPhasePlan plan_removable_fat_deep()
{
    return make_plan({ { 0.02, 0.04, ScanPhase::Prepare }, { 0.04, 0.20, ScanPhase::Mirror },
                         { 0.20, 0.55, ScanPhase::Mft }, { 0.55, 0.98, ScanPhase::Carve } },
        seconds(900), seconds(1200), { true, true, false, false, true });
}

ScanPhasePlan plan_removable_fat_quick()
{
    // Unlike the quick volume plan this one carves, within 600 seconds, because its fifth switch
    // is on.
    return make_plan({ { 0.02, 0.04, ScanPhase::Prepare }, { 0.04, 0.22, ScanPhase::Mirror },
                         { 0.22, 0.58, ScanPhase::Mft }, { 0.58, 0.98, ScanPhase::Carve } },
        seconds(480), seconds(600), { false, true, false, false, true });
}

ScanPhasePlan plan_exfat_deep()
{
    return make_plan(
        { { 0.02, 0.05, ScanPhase::Prepare }, { 0.05, 0.88, ScanPhase::Mft }, { 0.88, 0.98, ScanPhase::Carve } },
        seconds(3600), seconds(480), { true, true, false, false, true });
}

ScanPhasePlan plan_exfat_quick()
{
    return make_plan({ { 0.02, 0.05, ScanPhase::Prepare }, { 0.05, 0.98, ScanPhase::Mft } }, seconds(2400),
        std::nullopt, { false, true, false, false, false });
}

std::uint64_t whole_seconds(std::optional<std::chrono::nanoseconds> limit)
{
    // A negative count must stop here, as the cast to unsigned would turn it into a huge number.
    if (!limit || limit->count() <= 0)
        return 0;
    // The cast drops fractions: 1.9 seconds gives 1, and half a second gives 0 like no limit.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(*limit).count());
}

} // namespace quillmar::scan
