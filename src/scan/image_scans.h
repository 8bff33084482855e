// The scans of a disk image file: its file system listed with fls and imported, and PhotoRec carving of the image,
// always in a quick scan and only when the listing named no deleted file in a deep one.
#pragma once

#include <string>

#include "foundation/app_error.h"
#include "scan/scan_context.h"
#include "scan/scan_mode.h"

namespace quillmar::scan {

/// The quick image scan (also what the ddrescue step runs on its image): fls listing into "fls_index.txt" and
/// import_tsk_listing (a missing or failing fls is passed over), then PhotoRec over the image into
/// "01_raw_photorec" and its carved files below "/Lost/", "Importing recovered files {}/{}" within 0.90..0.98.
/// Errors: Io (working folder), PhotoRec's, Cancelled, TaskNotFound, the writer's, and Other "Image scan found no
/// results, please configure fls or photorec" when the index holds no file at the end.
[[nodiscard]] foundation::AppResult<void> scan_image_with_photorec(
    ScanContext& context, const std::string& task_id, const std::string& image_path);

/// The deep image scan: the image copied to "image.img" in the working folder (Io when it cannot be, too little
/// free space among the reasons), listed with fls into "fls_deep.txt" and imported (failures passed over), then,
/// unless a deleted file was found, the copy carved into "01_raw_carved" within 0.75..0.98 and imported.
/// Errors: Io, TaskNotFound, the carving's.
[[nodiscard]] foundation::AppResult<void> scan_deep_image(
    ScanContext& context, const std::string& task_id, const std::string& image_path);

/// The image road of run_scan: the quick or the deep scan by depth.
[[nodiscard]] foundation::AppResult<void> scan_image_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth);

} // namespace quillmar::scan
