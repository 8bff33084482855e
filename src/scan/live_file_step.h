// The step that adds the existing files a walk found to the task's index, in batches.
#pragma once

#include <string>
#include <vector>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Adds the files in batches of 500 under the store's lock, each at the tree path of its drive form with its
/// native path as the recoverable path, not deleted, typed by name alone. Between batches: the pause gate and
/// "MSG|buildingIndex|{done}|{n}" at band.lo + done / n * (band.hi - band.lo); every 2000 files and at the end the
/// progress is recorded in the task while it is running. Cancelled, or an index error (the batches added stay).
[[nodiscard]] foundation::AppResult<void> index_live_files(ScanContext& context, const std::string& task_id,
    const std::vector<std::string>& paths, devices::ProgressBand band);

} // namespace quillmar::scan
