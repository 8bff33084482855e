// The exFAT branch of the folder scan (a folder below an exFAT root): the exFAT deep scan's items with their
// source keys, then the deleted files fls lists below the folder, and carving in deep mode when neither found one.
#pragma once

#include "foundation/app_error.h"
#include "scan/folder_branch.h"

namespace quillmar::scan {

/// Runs the context's exFAT deep scan on this thread with the folder limit as budget (extended when deep),
/// reporting inside 0.82..0.88, and adds each item with its "exfat:" key (below "/Lost Files" when deep); then
/// streams fls's deleted entries of the volume (fls_list_exfat_volume) for at most min(limit, 90 s) and adds those
/// below the folder with their addresses, sizes and times; a listing fls did not finish marks the scan partial. A
/// deep scan that found nothing carves the folder's disk. Errors: Cancelled (pause gate before each item), index
/// errors; engine failures are shown and end in success.
[[nodiscard]] foundation::AppResult<void> scan_exfat_folder(ScanContext& context, const FolderBranch& branch);

} // namespace quillmar::scan
