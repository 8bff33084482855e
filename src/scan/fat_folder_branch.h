// The FAT12/16/32 branch of the folder scan: the FAT engine's deleted entries below the folder, an fls listing
// when the engine indexes nothing, and carving in deep mode when the engine found nothing.
#pragma once

#include "foundation/app_error.h"
#include "scan/folder_branch.h"

namespace quillmar::scan {

/// Runs the context's FAT folder scan on this thread (300 s deep with orphan chains, 120 s quick) reporting inside
/// 0.82..0.88, and indexes its entries with their "fat32:" keys (below "/Lost Files" when deep). When it indexes
/// nothing, the deleted files fls lists below the folder are added with their addresses and sizes; then a deep
/// scan carves the folder's disk and a quick one suggests deep mode. Errors: Cancelled (pause gate before
/// indexing), index errors; engine failures are shown and end in success.
[[nodiscard]] foundation::AppResult<void> scan_fat_folder(ScanContext& context, const FolderBranch& branch);

} // namespace quillmar::scan
