// The physical-disk road: a whole disk (or a drive letter standing for the disk that holds it) worked partition by
// partition from the cheapest means to the dearest: each drive letter's volume scan, TestDisk's look at the
// partition table, carving per letter, a ddrescue image, and carving of the whole device when nothing was found.
// The disk that holds the running system is scanned only when the task allows it.
#pragma once

#include <string>

#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"
#include "scan/scan_mode.h"

namespace quillmar::scan {

/// The short plan of one letter's volume scan inside a disk scan (bands within 0.05..0.30, no existing files, no
/// carving).
[[nodiscard]] ScanPhasePlan plan_disk_partition(bool deep);

/// The whole road. Errors: Cancelled at a letter boundary, a letter scan's or carving's error, TaskNotFound, and
/// ToolNotFound "No recoverable files found; if partition has no drive letter use TestDisk to find partitions, or
/// configure photorec" when the whole-device carving left the index without a file.
[[nodiscard]] foundation::AppResult<void> recover_physical_disk(
    ScanContext& context, const std::string& task_id, const std::string& source, bool deep);

/// The device road of run_scan.
[[nodiscard]] foundation::AppResult<void> scan_device_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth);

} // namespace quillmar::scan
