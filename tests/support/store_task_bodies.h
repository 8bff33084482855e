// Task bodies for the command layer's tests and benchmarks: the store queries, the scan-file reads and the import
// answered from a real task store, and every call written down (with its arguments) for the tests to compare; the
// task and recovery controls only record. A test may hook any call, to hold it or make it throw.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/task_bodies.h"

namespace quillmar::testing {

using foundation::AppResult;

class StoreTaskBodies final : public commands::TaskBodies {
public:
    /// Tasks get ids "task-1", "task-2", ... from the store.
    StoreTaskBodies();
    /// Over a store already filled (benchmarks).
    explicit StoreTaskBodies(index::TaskStore store);

    [[nodiscard]] AppResult<std::vector<foundation::ScanTask>> list_tasks() override;
    /// Creates the task in the store (status "pending") without scanning; the id.
    [[nodiscard]] AppResult<std::string> start_scan(foundation::StartScanRequest request) override;
    [[nodiscard]] AppResult<void> pause_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> resume_task(const std::string& task_id) override;
    [[nodiscard]] AppResult<void> cancel_task(const std::string& task_id) override;
    /// "job-1".
    [[nodiscard]] std::string start_recover_files(foundation::RecoverRequest request) override;
    /// recover_summary.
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
    /// 0 entries added.
    [[nodiscard]] AppResult<std::uint64_t> fls_exfat_prime_folder(
        const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path) override;
    [[nodiscard]] AppResult<std::vector<foundation::RecoveredFile>> snapshot_task_files(
        const foundation::ScanTask& task) override;
    [[nodiscard]] AppResult<std::string> import_scan_into_store(
        foundation::ScanTask task, std::vector<foundation::RecoveredFile> files) override;
    [[nodiscard]] index::TaskStoreLock& store() override { return m_store; }

    /// Every call so far, one line each: the body's name and its arguments separated by blanks, a value that is
    /// none written "-".
    [[nodiscard]] std::vector<std::string> calls() const;
    /// Runs at the start of every call with the call's line, on the calling thread.
    void set_hook(std::function<void(const std::string& line)> hook);
    /// snapshot_task_files fails (TaskNotFound) while set.
    bool fail_file_listings { false };
    /// The summary recover_files answers.
    foundation::RecoverSummary recover_summary;

private:
    void record(std::string line);
    /// TaskNotFound for an id the store does not hold (the control bodies change nothing else here).
    [[nodiscard]] AppResult<void> task_exists(const std::string& task_id) const;

    index::TaskStoreLock m_store;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::function<void(const std::string&)> m_hook;
};

} // namespace quillmar::testing
