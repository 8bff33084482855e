// The walk of the exFAT road: the volume's folders listed with fls level by level, several at once on worker
// threads, each folder's deleted entries written into the index as soon as it is listed, so the result tree grows
// while the scan runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/fls_layer.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Where the walk ends at the latest: a folder structure that leads back into itself never ends otherwise.
struct FlsWalkBounds {
    std::size_t max_depth { 64 };
    std::size_t max_folders { 100'000 };
    std::chrono::nanoseconds time_limit { std::chrono::seconds(120) };
};

struct FlsWalk {
    char drive_letter { 'E' };
    std::string device; ///< normalised device text
    std::filesystem::path fls_path;
    std::optional<std::filesystem::path> log_path; ///< appended to by folders listed on the scan thread
    bool under_deleted_root { true };
    /// Walk band P0..P1.
    devices::ProgressBand band;
    /// The budget of the deleted-entry scan that the listing limit of one folder is shared from.
    std::chrono::nanoseconds scan_budget { std::chrono::seconds(120) };
    FlsWalkBounds bounds;
};

/// The folders of the first level, walked in order; every folder reached is listed once per inode and path. Sends
/// the walk's texts and, at the end, "Directory enumeration completed ({} items)" at P1. A folder whose listing
/// fails is reported and contributes nothing. Errors: the import of a folder listed by a worker (what earlier
/// folders wrote stays). Stops at a cancel, or at a bound (logged). The number of nodes written.
[[nodiscard]] foundation::AppResult<std::uint64_t> walk_exfat_folders(ScanContext& context, const std::string& task_id,
    const FlsWalk& walk, std::vector<FlsFolderItem> first_level, FlsFolderCache& cache);

/// The listing limit of one folder: max(budget, 120 s) / folders, within 15..60 s.
[[nodiscard]] std::chrono::nanoseconds fls_folder_limit(std::chrono::nanoseconds budget, std::size_t folders);

/// Folders listed at once: the processors available, within 4..8 (4 when unknown).
[[nodiscard]] std::size_t fls_worker_count(unsigned processors);

} // namespace quillmar::scan
