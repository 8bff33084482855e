// Task bodies for the command layer's tests and benchmarks: the program's own bodies over a real task manager,
// with every call written down (with its arguments) for the tests to compare. A test may hook any call, to hold it
// or make it throw. The manager starts no thread: a started scan stays "pending" and a started recovery job never
// runs, so the tests see only what the commands themselves do.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/manager_task_bodies.h"
#include "support/recording_events.h"

namespace quillmar::testing {

using foundation::AppResult;

/// A task manager over events whose thread starter runs nothing.
[[nodiscard]] tasks::TaskManager threadless_task_manager(std::shared_ptr<RecordingEvents> events);

class RecordingTaskBodies final : public commands::TaskBodies {
public:
    /// Over a threadless manager with an empty store.
    RecordingTaskBodies();
    explicit RecordingTaskBodies(tasks::TaskManager manager);

    [[nodiscard]] AppResult<std::vector<foundation::ScanTask>> list_tasks() override;
    [[nodiscard]] AppResult<std::string> start_scan(foundation::StartScanRequest request) override;
    [[nodiscard]] AppResult<void> pause_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> resume_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> cancel_task(const std::string& task_id) override;
    [[nodiscard]] std::string start_recover_files(foundation::RecoverRequest request) override;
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
    [[nodiscard]] index::TaskStoreLock& store() override { return m_bodies.store(); }

    const tasks::TaskManager& manager() const { return m_bodies.manager(); }

    /// Every call so far, one line each: the body's name and its arguments separated by blanks, a value that is
    /// none written "-".
    [[nodiscard]] std::vector<std::string> calls() const;
    /// Runs at the start of every call with the call's line, on the calling thread.
    void set_hook(std::function<void(const std::string& line)> hook);
    /// snapshot_task_files fails (TaskNotFound) while set.
    bool fail_file_listings { false };

private:
    void record(std::string line);

    commands::ManagerTaskBodies m_bodies;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::function<void(const std::string&)> m_hook;
};

} // namespace quillmar::testing
