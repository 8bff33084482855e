// Carved files shown below the scanned folder: after a folder scan carved its disk, each carved file is placed
// flat below the folder's tree path by its file name.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/app_error.h"
#include "scan/store_access.h"

namespace quillmar::scan {

/// Adds every carved file of output_folder's result folders (output_folder itself and PhotoRec's "name.1",
/// "name.2", ... beside it; nothing else of the working folder) as a deleted file without inode at
/// tree_path_from_windows(folder) + "/" + its file name, typed by its content, the carved file as recoverable path.
/// A name held in the tree by another file on disk takes " (1)", " (2)", ... before its extension, so no carved
/// file hides another. Names that are not valid UTF-8, and files that cannot be added, are skipped. Success with
/// nothing done when there is no result folder; TaskNotFound when the task has no index.
[[nodiscard]] foundation::AppResult<void> import_carved_files(TaskStoreLock& store, const std::string& task_id,
    const std::string& folder, const std::filesystem::path& output_folder);

} // namespace quillmar::scan
