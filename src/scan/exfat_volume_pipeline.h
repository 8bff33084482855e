// The exFAT volume road: the deleted files and folders fls names on the volume, written into the tree folder by
// folder while the walk runs, carving when nothing is named, and a summary of the task's counts.
#pragma once

#include <string>

#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// The output folder of the exFAT road's carving, below the task's working folder.
inline constexpr std::string_view exfat_carve_output_name = "01_raw_photorec_usb_exfat";

/// The exFAT road of scan_volume under its plan's metadata and carving bands: the root folder listed and imported,
/// every folder below walked (walk_exfat_folders, bounded by the plan's mft_time_limit), carving when nothing was
/// found and the plan carves, and "usbScanComplete" unless every band ends at 0.5 or below. The fls log of the
/// task and drive is made anew. Errors: the root listing's and root import's, a worker-listed folder's import,
/// the carving's and its import's (Cancelled among them).
[[nodiscard]] foundation::AppResult<void> scan_exfat_with_fls(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan);

} // namespace quillmar::scan
