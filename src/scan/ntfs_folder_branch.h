// The NTFS branch of the folder scan: the folder-scoped engine on a worker thread while the page sees its
// progress, its candidates in the index, the tool fallback when it delivered none, and carving in deep mode when
// nothing at all was found.
#pragma once

#include <cstdint>

#include "foundation/app_error.h"
#include "scan/folder_branch.h"

namespace quillmar::scan {

/// Runs the context's NTFS folder scan with the folder limit as budget and relays it inside 0.82..0.90, polling
/// every 350 ms; an engine still running at the limit plus 45 s, or a cancel request, leaves the worker running on
/// its own. The engine's candidates go into the index (under the drive's virtual roots when deep); with none, the
/// tool fallback runs. With nothing indexed, a deep scan carves the folder's disk and a quick one suggests deep
/// mode; recycled (the Recycle Bin items found for the folder) keeps a deep scan without a disk to carve quiet.
/// Errors: Cancelled, index errors; engine failures are shown and end in success. A worker that cannot be started
/// throws ScanFault.
[[nodiscard]] foundation::AppResult<void> scan_ntfs_folder(
    ScanContext& context, const FolderBranch& branch, std::uint64_t recycled);

} // namespace quillmar::scan
