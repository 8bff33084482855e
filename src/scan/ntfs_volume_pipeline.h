// The NTFS road of the volume pipeline: existing files or the deep deleted-entry scan, the Recycle Bin, the quick
// deleted-entry scan and carving, as the plan switches them on.
#pragma once

#include <string>

#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Runs the steps in the plan's order, each reporting in its band, every text recorded in the task; the first
/// step error (Cancelled among them) ends the road, and what was indexed stays.
[[nodiscard]] foundation::AppResult<void> scan_ntfs_volume(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan);

} // namespace quillmar::scan
