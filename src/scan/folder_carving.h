// The carving a deep folder scan falls back to when the file system names nothing deleted below the folder: the
// folder's disk carved with PhotoRec, the carved files shown in "/Lost/..." and below the folder.
#pragma once

#include <string>

#include "devices/physical_source.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"
#include "tools/carve_space.h"

namespace quillmar::scan {

/// Resolves the folder's drive to its disk (the system disk refused), sends "No logical deleted items found,
/// running deep scan..." at 0.94 and carves it (carve_below_folder): its free space when the drive's file system is
/// known, else all of it. Success with nothing sent when the folder has no drive letter.
[[nodiscard]] foundation::AppResult<void> fallback_to_deep_scan(
    ScanContext& context, const std::string& task_id, const std::string& folder);

/// carve_volume of the space of source within 0.94..0.98 and 300 s (into "01_raw_photorec", imported), then
/// import_carved_files of that output below the folder. The first error.
[[nodiscard]] foundation::AppResult<void> carve_below_folder(ScanContext& context, const std::string& task_id,
    const std::string& folder, const devices::PhysicalSource& source, tools::CarveSpace space);

} // namespace quillmar::scan
