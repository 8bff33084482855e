// Scan phase plans: which steps a volume scan runs, the share of the task's bar each step fills, and how long the
// deleted-entry scan and carving may take; with the phase keys and the "PHASE|" progress texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/scan_progress.h"

namespace quillmar::scan {

/// A phase of a scan; the page translates its key.
enum class ScanPhase : std::uint8_t {
    Prepare = 0,
    Mirror = 1,
    LiveFiles = 2,
    Mft = 3,
    Recycle = 4,
    Carve = 5,
    Done = 6
};

/// "scanPhasePrepare", "scanPhaseMirror", "scanPhaseLiveFiles", "scanPhaseMft", "scanPhaseRecycle",
/// "scanPhaseCarve", "scanPhaseDone".
[[nodiscard]] std::string_view scan_phase_key(ScanPhase phase);

/// A part of the task's bar, absolute fractions 0..1.
struct PhaseBand {
    double start { 0.0 };
    double end { 1.0 };
    ScanPhase phase { ScanPhase::Prepare };
};

struct ScanPhasePlan {
    std::vector<PhaseBand> bands; ///< in the order of the steps
    /// The budget of the file system's deleted-entry scan; none: no limit.
    std::optional<std::chrono::nanoseconds> mft_time_limit;
    /// The budget of carving; none: no limit.
    std::optional<std::chrono::nanoseconds> carve_time_limit;
    /// A deep scan: NTFS skips the quick deleted-entry scan after the Recycle Bin; exFAT gets its deep plan.
    bool deep_mode { false };
    /// Deleted entries go under the drive's virtual roots and Recycle Bin items under "/Recycle Bin".
    bool virtual_roots { false };
    /// Walk and index the existing files (on NTFS in place of the deep deleted-entry scan).
    bool live_files { false };
    /// The Recycle Bin step takes every item of the drive, not only those from below the scanned path.
    bool recycle_whole_drive { false };
    /// Carve with PhotoRec at the end.
    bool carve { false };

    /// The first band of the phase as a progress band; 0..1 when the plan has none.
    [[nodiscard]] devices::ProgressBand band_of(ScanPhase phase) const;
    /// The first band of the phase, or none.
    [[nodiscard]] std::optional<PhaseBand> find_band(ScanPhase phase) const;
    /// The largest band end, or none without bands.
    [[nodiscard]] std::optional<double> largest_band_end() const;
};

/// "PHASE|", the phase key, the target and the detail (empty when none) joined by '|', unescaped.
[[nodiscard]] std::string format_phase_message(
    ScanPhase phase, std::string_view target, std::optional<std::string_view> detail = std::nullopt);

/// Quick volume scan: live files, Recycle Bin, the quick deleted-entry scan within 15 s.
[[nodiscard]] ScanPhasePlan plan_volume_quick();
/// Deep or carve volume scan: the deep deleted-entry scan within 1800 s, Recycle Bin, carving.
[[nodiscard]] ScanPhasePlan plan_volume_deep();
/// The root of a removable FAT drive, deep and quick: mirror image, deleted entries, carving.
[[nodiscard]] ScanPhasePlan plan_removable_fat_deep();
[[nodiscard]] ScanPhasePlan plan_removable_fat_quick();
/// exFAT volumes and drive roots, deep and quick.
[[nodiscard]] ScanPhasePlan plan_exfat_deep();
[[nodiscard]] ScanPhasePlan plan_exfat_quick();

/// Whole seconds of a limit; 0 for none.
[[nodiscard]] std::uint64_t whole_seconds(std::optional<std::chrono::nanoseconds> limit);

} // namespace quillmar::scan
