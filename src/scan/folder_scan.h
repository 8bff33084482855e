// The folder scan: a scan whose source is a folder (a whole NTFS volume comes as its root): its existing files, the
// Recycle Bin items that came from it, and the deleted entries its file system still holds below it, by the branch
// of the folder's file system. An exFAT root, or the root of a removable FAT drive, is scanned as a volume.
#pragma once

#include <string>

#include "foundation/app_error.h"
#include "scan/scan_context.h"
#include "scan/scan_mode.h"

namespace quillmar::scan {

/// The folder scan of a "X:\..." text or a native path (taken in its drive form when it lies in a mounted
/// volume). A drive root of exFAT, or of FAT on a removable drive, goes to scan_volume under the exFAT or
/// removable-FAT plan of the depth. Otherwise: the prepare text at 0.01, the existing files below the folder
/// (0.05..0.40; none, said in the log, for the root of a letter without a mount folder), the administrator tip when
/// not elevated, the Recycle Bin items deleted from below it (0.45..0.78), then the NTFS, FAT or exFAT branch; an
/// unrecognised file system (or no drive) sends "fsNotRecognized" at 0.90 and, when deep, carves the folder's disk.
/// Errors: check_folder_listable's refusal of a folder below the root of a letter without a mount folder, and when not
/// deep check_quick_scan_can_read's of a root whose volume it cannot read, before anything is sent; the steps'
/// (Cancelled among them); what was indexed stays.
[[nodiscard]] foundation::AppResult<void> scan_folder(
    ScanContext& context, const std::string& task_id, const std::string& folder, bool deep);

/// The folder road of run_scan: scan_folder, deep for the deep and carve modes.
[[nodiscard]] foundation::AppResult<void> scan_folder_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth);

} // namespace quillmar::scan
