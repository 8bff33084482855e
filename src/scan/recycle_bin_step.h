// The step that adds the Recycle Bin's items to the task's index as deleted files whose data is the bin's own
// copy, item by item.
#pragma once

#include <cstdint>
#include <string>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Reads the Recycle Bin of the path's drive (every item with whole_drive, else those deleted from below the
/// path) and adds each as a deleted file without inode at the tree path of its path before deletion, below
/// "/Recycle Bin" with virtual_roots; the "$R" data is its recoverable path and its type comes from the content.
/// An item whose data is a folder adds the files below it at their places below that path. Pause gate before each
/// item; the count texts inside the band. Returns the number of files added (0 with a closing text when none,
/// also for a path without a drive letter or a bin that cannot be read), Cancelled, or an index error.
[[nodiscard]] foundation::AppResult<std::uint64_t> scan_recycle_bin_step(ScanContext& context,
    const std::string& task_id, const std::string& path, bool whole_drive, bool virtual_roots,
    devices::ProgressBand band);

} // namespace quillmar::scan
