// The exFAT volume road: the deleted files and folders fls names on the volume, written into the tree folder by
// folder, carving when nothing is named, and a summary of the task's counts.
#pragma once

#include <string>

#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// The output folder of the exFAT road's carving, below the task's working folder.
inline constexpr std::string_view exfat_carve_output_name = "01_raw_photorec_usb_exfat";

/// The exFAT road of scan_volume under its plan's metadata and carving bands: the volume's deleted names listed by
/// one recursive fls run (within 60 s plus the plan's mft_time_limit, 120 s without one; a cancel ends it too), its
/// count on the bar while it runs, and written folder by folder, the root first (split_fls_listing,
/// import_fls_layers); the deleted files fls found only in its orphan folder go below the drive's lost-path root
/// (take_fls_orphans), the rest of that folder nowhere. A run fls did not finish keeps what it listed and marks the
/// scan partial. Carving when nothing was found and the plan carves, and "usbScanComplete" unless every band ends at
/// 0.5 or below. The fls log of the task and drive is made anew. Errors: the listing's, a folder's import, the
/// carving's and its import's (Cancelled among them).
[[nodiscard]] foundation::AppResult<void> scan_exfat_with_fls(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan);

} // namespace quillmar::scan
