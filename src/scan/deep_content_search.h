// The deep content search: the one step through which every scan carves a device or image with PhotoRec, and
// brings what PhotoRec carved into the task's index.
#pragma once

#include <string>

#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// Carves the request's source with PhotoRec into its output folder below the task's working folder (one run over
/// the source's partition within the time limit, else every partition of the drive under the stall watchdog),
/// reporting in the request's band. With the import flag the carved files go into the index as deleted files at
/// their "/Lost/..." places, files imported during the run or (with fingerprints) already indexed left out, and
/// meta.json is written into the working folder. Only the result folders this call's PhotoRec runs made are
/// collected, so other files of the task are never taken for carved ones.
/// A refused system disk ("safetyRefused"), a missing PhotoRec ("engineNotFound") and every PhotoRec failure end in
/// success with a progress text. Errors: TaskNotFound when the task's index is missing after a successful run;
/// Cancelled when the task was cancelled while PhotoRec ran (PhotoRec is ended).
[[nodiscard]] foundation::AppResult<void> deep_content_search(
    ScanContext& context, const std::string& task_id, const CarveRequest& request);

} // namespace quillmar::scan
