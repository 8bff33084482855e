// The completion text of a scan: "SCAN_COMPLETE|" with the kind of what was found and its counts, or, when a step
// found only part of what it looks for, the partial text with the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/task_id.h"
#include "foundation/app_error.h"
#include "index/task_index.h"
#include "scan/store_access.h"

namespace quillmar::scan {

/// The index counters the summary is made of.
struct SummaryCounts {
    std::uint64_t deleted { 0 }; ///< file nodes marked deleted
    std::uint64_t deleted_with_inode { 0 }; ///< those of them with an inode reference
    std::uint64_t files { 0 }; ///< all file nodes
    std::uint64_t carved { 0 }; ///< deleted file nodes without inode whose data lies in the task's working folder
};

/// The counts of an index; carved files are recognised by their recoverable path below work_folder.
[[nodiscard]] SummaryCounts summary_counts(const index::TaskIndex& index, std::string_view work_folder);

/// "SCAN_COMPLETE|{kind}|{recycle}|{permanent}|{total}|{carved}" with permanent = deleted with inode, recycle the
/// deleted files left after those and the carved ones, total = all files. Kind: "recycle_and_permanent",
/// "permanent_only", "recycle_only", "carved_found" (files but no recycle or permanent ones), "no_deleted".
[[nodiscard]] std::string format_scan_summary(const SummaryCounts& counts);

/// "MSG|scanPartial|{files}|{reason}": the page's text for a scan whose results are only part of what the source
/// holds. The reason goes on one field, so every "|" in it becomes "/".
[[nodiscard]] std::string format_partial_summary(const SummaryCounts& counts, std::string_view reason);

/// The completion text of the task (a missing index counts as empty): the partial text when a reason is given,
/// else the complete one. Waits for the store's lock; a poisoned lock gives "Scan completed (failed to save
/// status)".
[[nodiscard]] std::string build_scan_summary(
    TaskStoreLock& store, std::string_view task_id, const std::optional<std::string>& partial_reason = std::nullopt);

/// The text as a core::TaskId; Other "not a task id: "{text}"" for one that is none, which has no folder.
[[nodiscard]] foundation::AppResult<core::TaskId> checked_task_id(std::string_view task_id);

/// The task's working folder: app_data_dir/work/tasks/{task id} (platform::task_work_path). The errors of
/// checked_task_id.
[[nodiscard]] foundation::AppResult<std::filesystem::path> task_work_folder(std::string_view task_id);

} // namespace quillmar::scan
