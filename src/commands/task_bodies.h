// What the commands ask of the task manager: the bodies of the task, recovery, store-query and folder-priming
// commands, and the task store itself for the bodies that read it directly (preview, hex view). ManagerTaskBodies
// implements it over the task manager's bodies; the commands only decode arguments, call one body and encode its
// answer. Tests wrap the real bodies to watch or hold the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "foundation/page_results.h"
#include "foundation/recover_records.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_requests.h"
#include "foundation/scan_task.h"
#include "foundation/tree_views.h"
#include "index/task_index.h"
#include "index/task_store.h"

namespace quillmar::commands {

using foundation::AppResult;

/// Called from the main thread and from any number of pool threads at once. Every body that reads the store
/// fails with Other and the translated "recovery-index-busy" when its lock is poisoned, translated in the language
/// of the calling thread.
class TaskBodies {
public:
    virtual ~TaskBodies() = default;

    /// Every task, greatest createdAt text first.
    [[nodiscard]] virtual AppResult<std::vector<foundation::ScanTask>> list_tasks() = 0;
    /// Creates a pending task, starts its scan thread and answers the new id.
    [[nodiscard]] virtual AppResult<std::string> start_scan(foundation::StartScanRequest request) = 0;
    [[nodiscard]] virtual AppResult<void> pause_task(const std::string& task_id) = 0;
    [[nodiscard]] virtual AppResult<void> resume_task(const std::string& task_id) = 0;
    [[nodiscard]] virtual AppResult<void> cancel_task(const std::string& task_id) = 0;

    /// Registers a new job, starts its thread and answers the job id; never fails.
    [[nodiscard]] virtual std::string start_recover_files(foundation::RecoverRequest request) = 0;
    /// Runs a whole recovery on the calling thread under the empty job id, without control; never fails.
    [[nodiscard]] virtual foundation::RecoverSummary recover_files(foundation::RecoverRequest request) = 0;
    /// The job's paused flag set (true) or cleared (false); nothing for an id no running job has.
    virtual void set_recover_paused(const std::string& job_id, bool paused) = 0;
    /// The job's cancelled flag set; nothing for an id no running job has.
    virtual void cancel_recover_flag(const std::string& job_id) = 0;

    [[nodiscard]] virtual AppResult<std::vector<foundation::TreeNodeView>> list_tree_children(
        const std::string& task_id, std::optional<std::int64_t> parent_id)
        = 0;
    [[nodiscard]] virtual AppResult<std::vector<foundation::FolderEntryView>> list_tree_child_dirs(
        const std::string& task_id, std::optional<std::int64_t> parent_id)
        = 0;
    [[nodiscard]] virtual AppResult<std::vector<foundation::FolderEntryView>> get_file_tree(const std::string& task_id)
        = 0;
    [[nodiscard]] virtual AppResult<foundation::FilePage> list_files_in_folder_node(const std::string& task_id,
        std::int64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset,
        bool include_subtree)
        = 0;
    [[nodiscard]] virtual AppResult<std::vector<foundation::RecoveredFile>> search_files(const std::string& task_id,
        const std::string& query, const std::optional<std::string>& category, index::DeletedFilter filter,
        std::uint64_t limit)
        = 0;
    /// Lists one exFAT folder below a drive's deleted-files root with fls; the number of entries added.
    [[nodiscard]] virtual AppResult<std::uint64_t> fls_exfat_prime_folder(
        const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path)
        = 0;

    /// Every file of the task, for the scan file.
    [[nodiscard]] virtual AppResult<std::vector<foundation::RecoveredFile>> snapshot_task_files(
        const foundation::ScanTask& task)
        = 0;
    /// Puts a task of a scan file and its files into the store (replacing a task with its id); the task id.
    [[nodiscard]] virtual AppResult<std::string> import_scan_into_store(
        foundation::ScanTask task, std::vector<foundation::RecoveredFile> files)
        = 0;

    /// The store and its lock, for bodies that read it themselves.
    [[nodiscard]] virtual index::TaskStoreLock& store() = 0;
};

} // namespace quillmar::commands
