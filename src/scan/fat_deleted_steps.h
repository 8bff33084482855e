// The two steps that find the deleted files of a whole FAT volume for its roads: the FAT engine's deleted entries
// (of a volume image when there is one), and a supplementary fls listing of what the engine left out when it found
// few.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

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

/// What the engine's step put into the index.
struct FatEngineIndexed {
    std::uint64_t added { 0 };
    /// The addresses (as fls lists them) of the directory entries the engine found; orphan chains have none.
    std::unordered_set<std::uint64_t> entry_addresses;
};

/// The engine's entries of the volume (or image) indexed in one hold of the store's lock, "indexedFatDeleted" at
/// band.hi when two or more were found. An engine failure is a text at band.lo and counts as none found. What was
/// added; Cancelled; the writer's error.
[[nodiscard]] foundation::AppResult<FatEngineIndexed> index_fat_deleted_from_mirror(
    ScanContext& context, const std::string& task_id, const FatEntryScan& scan);

/// The deleted files fls lists on device (folders dropped), added under their addresses with the sizes and times
/// fls gives them (no data) in batches of 200, "tskFatIndexed" at band.hi when any was added. Of fls's orphan folder
/// only the files take_fls_orphans keeps are added, below the drive's lost-path root (import_fls_orphans). A file
/// whose address is among engine_addresses is the engine's own, already indexed with its data, and is passed over.
/// No fls, or a failed listing, adds nothing. The number added; Cancelled; the writer's error.
[[nodiscard]] foundation::AppResult<std::uint64_t> index_fat_with_fls(ScanContext& context, const std::string& task_id,
    const std::string& device, char letter, devices::ProgressBand band, bool under_lost_files,
    const std::unordered_set<std::uint64_t>& engine_addresses);

} // namespace quillmar::scan
