// The folder a recovery job writes into. Refused as a whole, before anything is made there, when it is no full path,
// when it lies on what the task scanned (writing there can land on the clusters that hold what is to be saved), or
// when it lies in a folder the program empties when it ends (what was saved would go with it); judged by path first,
// then opened as a checked folder, every folder on the way judged by the open folder itself.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "platform/folder_handle.h"
#include "tasks/scanned_source.h"

namespace quillmar::tasks {

/// The destination (as the page gives it: a native path or "X:\...") opened, or the job's one error line, translated:
/// "recovery-dest-not-absolute", "recovery-dest-on-source", "recovery-dest-in-work-folder" or
/// "recovery-dest-create-failed". after_check runs between the judgement by path and the opening.
[[nodiscard]] core::Expected<platform::FolderHandle, std::string> open_recovery_destination(
    const std::string& destination, const ScannedSource& source, const std::function<void()>& after_check);

} // namespace quillmar::tasks
