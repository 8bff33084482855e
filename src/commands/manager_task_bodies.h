// The task bodies of the program: each one the task manager's own body (src/tasks), called with a copy of the
// manager, so every command runs on the same store, controls and event sink as the scans and recovery jobs.
#pragma once

#include "commands/task_bodies.h"
#include "tasks/task_manager.h"

namespace quillmar::commands {

// Carries out the task commands by forwarding each call to a function in tasks, with the one
// manager held here as its first argument, or to that manager's recovery control. No call keeps
// state of its own, so whatever one command changes reaches the next through the manager. Signed
// node ids are converted on the way for the calls that address a single folder.
class ManagerTaskBodies final : public TaskBodies {
public:
    // The manager is taken by value and moved into place, so a caller can keep its own copy or
    // give it up.
    explicit ManagerTaskBodies(tasks::TaskManager manager)
        : m_manager(std::move(manager))
    {
    }

    // The reference points into this object and is valid only as long as the object lives.
    const tasks::TaskManager& manager() const { return m_manager; }

    [[nodiscard]] AppResult<std::vector<foundation::ScanTask>> list_tasks() override;
    [[nodiscard]] AppResult<std::string> start_scan(foundation::StartScanRequest request) override;
    [[nodiscard]] AppResult<void> pause_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> resume_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> cancel_task(const std::string& task_id) override;
    [[nodiscard]] std::string start_recover_files(foundation::RecoverRequest request) override;
    // Returns the finished summary, so the caller waits for the whole recovery;
    // start_recover_files returns a string instead.
    [[nodiscard]] foundation::RecoverSummary recover_files(foundation::RecoverRequest request) override;
    void set_recover_paused(const std::string& job_id, bool paused) override;
    void cancel_recover_flag(const std::string& job_id) override;
    [[nodiscard]] AppResult<std::vector<foundation::TreeNodeView>> list_tree_children(
        const std::string& task_id, std::optional<std::int64_t> parent_id) override;
    [[nodiscard]] AppResult<std::vector<foundation::FolderEntryView>> list_tree_child_dirs(
        const std::string& task_id, std::optional<std::int64_t> parent_id) override;
    [[nodiscard]] AppResult<std::vector<foundation::FolderEntryView>> get_file_tree(
        const std::string& task_id) override;
    [[nodiscard]] AppResult<foundation::FilePage> list_files_in_folder_node(const std::string& task_id,
        std::int64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset,
        bool include_subtree) override;
    [[nodiscard]] AppResult<std::vector<foundation::RecoveredFile>> search_files(const std::string& task_id,
        const std::string& query, const std::optional<std::string>& category, index::DeletedFilter filter,
        std::uint64_t limit) override;
    [[nodiscard]] AppResult<std::uint64_t> fls_exfat_prime_folder(
        const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path) override;
    [[nodiscard]] AppResult<std::vector<foundation::RecoveredFile>> snapshot_task_files(
        const foundation::ScanTask& task) override;
    [[nodiscard]] AppResult<std::string> import_scan_into_store(
        foundation::ScanTask task, std::vector<foundation::RecoveredFile> files) override;
    // Gives out the manager's store by mutable reference, in the type that read_file_hex and
    // open_known_file take; callers lock it themselves.
    [[nodiscard]] index::TaskStoreLock& store() override { return m_manager.store(); }

private:
    tasks::TaskManager m_manager;
};

} // namespace quillmar::commands
