// fls entries of an exFAT volume written into a task's index: deleted folders and files below the drive's deleted
// tree under their Sleuth Kit addresses, by which recovery exports them with icat later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "scan/fls_layer.h"
#include "scan/store_access.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

struct FlsImportCounts {
    std::uint64_t total { 0 }; ///< folders + files
    std::uint64_t folders { 0 };
    std::uint64_t files { 0 };
};

/// Writes the entries under one hold of the store's write lock: each folder as a deleted folder and each file as a
/// deleted file (its size, 0 when fls gave none, and its modified time) with the entry's inode text, at
/// "/Lost Files/{X}/Deleted/{path}" when under_deleted_root, else at the entry's own path on the drive. Entries
/// without inode or on the skip list are passed over. The cache is lent to the writer and handed back filled; after an
/// error it is left empty and the nodes written before stay. An empty list takes no lock. Errors: Other "Database lock
/// unavailable (TSK indexing interrupted)" for a poisoned lock (nothing written), the writer's.
[[nodiscard]] foundation::AppResult<FlsImportCounts> import_fls_output(TaskStoreLock& store, const std::string& task_id,
    char drive_letter, bool under_deleted_root, std::vector<tools::FlsEntry> entries, FlsFolderCache& cache);

/// Writes the deleted files fls found only in its orphan folder (paths relative to it, take_fls_orphans) as
/// import_fls_output writes files, below the drive's lost-path root: "/Lost Path/{X}/{path}", which the index keeps
/// as "/X:/Lost Path/{path}".
[[nodiscard]] foundation::AppResult<FlsImportCounts> import_fls_orphans(TaskStoreLock& store,
    const std::string& task_id, char drive_letter, std::vector<tools::FlsEntry> entries, FlsFolderCache& cache);

/// The node of a listed folder (its path relative to the volume root) below the drive's deleted tree, as the
/// cache knows it; none for an empty path or a folder the cache has not seen.
[[nodiscard]] std::optional<std::uint32_t> fls_folder_node(
    char drive_letter, std::string_view folder_path, const FlsFolderCache& cache);

} // namespace quillmar::scan
