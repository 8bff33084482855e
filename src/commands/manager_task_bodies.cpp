// The task bodies over the task manager.
#include "commands/manager_task_bodies.h"

#include "tasks/folder_priming.h"
#include "tasks/recovery_job.h"
#include "tasks/store_queries.h"
#include "tasks/task_control.h"

namespace quillmar::commands {

namespace {

// The page's node ids are signed; the index reads them unsigned, where a negative id names no node.
std::uint64_t index_node_id(std::int64_t node_id)
{
    // The cast wraps modulo 2^64 and checks nothing: 7 stays 7, while -1 becomes
    // 18446744073709551615.
    return static_cast<std::uint64_t>(node_id);
}

} // namespace

AppResult<std::vector<foundation::ScanTask>> ManagerTaskBodies::list_tasks()
{
    return tasks::list_tasks_body(m_manager);
}

AppResult<std::string> ManagerTaskBodies::start_scan(foundation::StartScanRequest request)
{
    // The request is taken by value and moved on, so it must not be read after this call.
    return tasks::start_scan_body(m_manager, std::move(request));
}

AppResult<void> ManagerTaskBodies::pause_task(const std::string& task_id)
{
    return tasks::pause_task_body(m_manager, task_id);
}

AppResult<void> ManagerTaskBodies::resume_task(const std::string& task_id)
{
    return tasks::resume_task_body(m_manager, task_id);
}

AppResult<void> ManagerTaskBodies::cancel_task(const std::string& task_id)
{
    return tasks::cancel_task_body(m_manager, task_id);
}

std::string ManagerTaskBodies::start_recover_files(foundation::RecoverRequest request)
{
    // The plain string result has no error channel, unlike the AppResult of start_scan, so a
    // caller cannot tell a failed start from the return type.
    return tasks::start_recover_files_body(m_manager, std::move(request));
}

foundation::RecoverSummary ManagerTaskBodies::recover_files(foundation::RecoverRequest request)
{
    // The synchronous recovery has no job id and no control: it neither pauses nor stops early.
    return tasks::run_recovery(m_manager, "", request, nullptr);
}

void ManagerTaskBodies::set_recover_paused(const std::string& job_id, bool paused)
{
    // Recovery is steered by job id through the manager's recover_control, apart from the task id
    // calls above. Nothing is returned, so an id that matches no job is not reported to the
    // caller.
    m_manager.recover_control().set_recover_paused(job_id, paused);
}

void ManagerTaskBodies::cancel_recover_flag(const std::string& job_id)
{
    m_manager.recover_control().cancel_recover_flag(job_id);
}

AppResult<std::vector<foundation::TreeNodeView>> ManagerTaskBodies::list_tree_children(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    // An absent parent_id is passed on as absent, which keeps it distinct from id 0. It also stays
    // signed here, while the single-folder calls convert theirs with index_node_id.
    return tasks::list_tree_children_body(m_manager, task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> ManagerTaskBodies::list_tree_child_dirs(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    return tasks::list_tree_child_dirs_body(m_manager, task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> ManagerTaskBodies::get_file_tree(const std::string& task_id)
{
    return tasks::get_file_tree_body(m_manager, task_id);
}

AppResult<foundation::FilePage> ManagerTaskBodies::list_files_in_folder_node(const std::string& task_id,
    std::int64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset, bool include_subtree)
{
    // limit and offset have the same type, so swapping them would still compile; limit comes first
    // here, as in the declaration.
    return tasks::list_files_in_folder_node_body(
        m_manager, task_id, index_node_id(node_id), filter, limit, offset, include_subtree);
}

AppResult<std::vector<foundation::RecoveredFile>> ManagerTaskBodies::search_files(const std::string& task_id,
    const std::string& query, const std::optional<std::string>& category, index::DeletedFilter filter,
    std::uint64_t limit)
{
    // No category stays nullopt, while a category that is present but empty becomes an empty view,
    // so the search can tell the two apart.
    std::optional<std::string_view> category_view;
    if (category)
        category_view = *category;
    // The view borrows the characters of category, which the caller's reference keeps alive until
    // this call returns.
    return tasks::search_files_body(m_manager, task_id, query, category_view, filter, limit);
}

AppResult<std::uint64_t> ManagerTaskBodies::fls_exfat_prime_folder(
    const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path)
{
    return tasks::fls_exfat_prime_folder_body(m_manager, task_id, index_node_id(node_id), rel_path);
}

AppResult<std::vector<foundation::RecoveredFile>> ManagerTaskBodies::snapshot_task_files(
    const foundation::ScanTask& task)
{
    return tasks::snapshot_tasks_with_files(m_manager, task);
}

AppResult<std::string> ManagerTaskBodies::import_scan_into_store(
    foundation::ScanTask task, std::vector<foundation::RecoveredFile> files)
{
    // Both arguments are moved, so a long file list is handed over without copying its entries.
    return tasks::import_scan_into_store(m_manager, std::move(task), std::move(files));
}

} // namespace quillmar::commands
