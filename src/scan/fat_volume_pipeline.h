// The FAT12/16/32 volume road: a removable drive scanned as a whole goes the removable route (image first); every
// other FAT volume goes the fixed route: existing files, the engine's deleted entries, an fls supplement when the
// engine found few, the Recycle Bin and carving, as the plan asks.
#pragma once

#include <string>

#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// The FAT road of scan_volume. A drive of type "Removable" under a plan whose bands reach 0.5 takes
/// scan_removable_fat; any other takes the fixed route. Errors: any step's (Cancelled, TaskNotFound among them).
[[nodiscard]] foundation::AppResult<void> scan_fat32_volume(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan);

} // namespace quillmar::scan
