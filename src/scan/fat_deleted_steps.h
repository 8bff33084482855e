// The two steps that find the deleted files of a whole FAT volume for its roads: the FAT engine's deleted entries
// (of a volume image when there is one), and a supplementary fls listing when the engine found few.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

struct FatEntryScan {
    char letter { 'E' };
    bool orphan_chains { false }; ///< also rebuild cluster chains no entry reaches
    devices::ProgressBand band;
    bool under_lost_files { false }; ///< entries go below "/Lost Files" (the drive's virtual roots)
    std::optional<std::string> image_path; ///< scanned instead of the live volume
    std::optional<std::chrono::nanoseconds> time_limit;
};

/// The engine's entries of the volume (or image) indexed in one hold of the store's lock, "indexedFatDeleted" at
/// band.hi when two or more were found. An engine failure is a text at band.lo and counts as none found. The
/// number added; Cancelled; the writer's error.
[[nodiscard]] foundation::AppResult<std::uint64_t> index_fat_deleted_from_mirror(
    ScanContext& context, const std::string& task_id, const FatEntryScan& scan);

/// The deleted files fls lists on device (folders dropped), added without data under their addresses in batches
/// of 200, "tskFatIndexed" at band.hi when any was added. No fls, or a failed listing, adds nothing. The number
/// added; Cancelled; the writer's error.
[[nodiscard]] foundation::AppResult<std::uint64_t> index_fat_with_fls(ScanContext& context, const std::string& task_id,
    const std::string& device, char letter, devices::ProgressBand band, bool under_lost_files);

} // namespace quillmar::scan
