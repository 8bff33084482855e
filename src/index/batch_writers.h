// Bulk writes into a task's index: the NTFS engine's orphaned records, the FAT engine's deleted entries, and one
// task of a saved scan file loaded back into the store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/task_id.h"
#include "foundation/app_error.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "index/deleted_entry.h"

namespace quillmar::index {

class TaskStore;

/// Entries per tree writer: a writer's folder cache never spans more.
constexpr std::size_t batch_slice_entries = 500;

/// The folder under which the NTFS engine places records whose parent chain is broken.
constexpr std::string_view lost_folder_name = "$VeskoLost";

/// One entry of the FAT deleted-file scans.
struct FatDeletedEntry {
    std::string path; ///< Windows path
    std::uint64_t size { 0 };
    std::uint32_t first_cluster { 0 };
    std::uint8_t orphan { 0 }; ///< 1 for an orphan cluster chain given a made-up RECOVER_ name
    std::uint8_t folder { 0 }; ///< 1 for a folder entry
};

/// "fat32:{cluster}:{size}", with cluster 0 when the first cluster is 0 or 1.
[[nodiscard]] std::string fat32_source_key(std::uint32_t first_cluster, std::uint64_t size);

/// Adds each entry as a deleted file (or folder, when the entry is one) at lost_path_root of its path (virtual-root
/// layout as given, lost folder "$VeskoLost") with its FRN in decimal as inode. Returns the number added or the
/// first error; the caller holds the store's exclusive lock for the whole call.
[[nodiscard]] foundation::AppResult<std::uint64_t> index_orphan_batch(
    TaskStore& store, std::string_view task_id, std::span<const DeletedEntry> entries, bool virtual_root_layout);

/// Adds each entry as a deleted folder or file with its Fat32SourceKey as inode, at nameless_files_path of its path
/// (the entry's orphan flag as nameless layout) with the lost-files layout, else at tree_path_from_windows of it.
/// Returns the number added or the first error.
[[nodiscard]] foundation::AppResult<std::uint64_t> index_fat32_batch(
    TaskStore& store, std::string_view task_id, std::span<const FatDeletedEntry> entries, bool lost_files_layout);

/// Loads one task of a saved scan: the task under task_id (TaskStore::id_for_import of its saved id) with a new
/// index (replacing any), then every record as it was saved (add_saved_file: nothing a record names is looked at),
/// then status "completed", progress 1 and the message "Imported: {n} files"; updatedAt stays as saved. The first
/// error ends the import; the records added stay and the task keeps its saved status.
[[nodiscard]] foundation::AppResult<void> import_scan_tasks(TaskStore& store, const core::TaskId& task_id,
    const foundation::ScanTask& task, std::span<const foundation::RecoveredFile> files);

} // namespace quillmar::index
