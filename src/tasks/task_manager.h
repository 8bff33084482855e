// TaskManager: the one piece of state every task command reaches. It holds the page's event sink, the task store
// behind its poisonable lock, the scan and recovery control flags, and what scans and jobs are run with. Copies
// share all of it, so a copy may be handed to any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task_id.h"
#include "foundation/app_error.h"
#include "scan/event_sink.h"
#include "scan/scan_clock.h"
#include "scan/scan_context.h"
#include "scan/scan_control.h"
#include "scan/scan_routes.h"
#include "tasks/inode_exporters.h"
#include "tasks/recover_control.h"

namespace quillmar::tasks {

using scan::TaskStoreLock;

/// Runs one scan task to its end (scan::run_scan).
using ScanRunner = std::function<foundation::AppResult<void>(scan::ScanContext& context, const std::string& task_id)>;

/// Starts body on a thread of its own that nobody joins; the reason when no thread can be started.
using ThreadStarter = std::function<core::Result<void>(std::function<void()> body)>;

/// What the manager works with besides the page's events; an empty member takes the program's own.
struct TaskManagerOptions {
    std::shared_ptr<const scan::ScanClock> clock; ///< the steady clock
    std::optional<scan::ScanRoutes> routes; ///< default_scan_routes()
    ScanRunner run_scan; ///< scan::run_scan
    std::optional<InodeExporters> exporters; ///< the engines over the program's export route
    ThreadStarter start_thread; ///< a detached std::thread
    /// Runs between a recovery's check of its destination path and the making and opening of that folder; nothing
    /// in the program. Tests change the file system there, as another program could.
    std::function<void()> after_destination_check;
};

class TaskManager {
public:
    /// An empty store (lock free and not poisoned), empty scan and recovery control.
    explicit TaskManager(std::shared_ptr<scan::EventSink> events, TaskManagerOptions options = {});

    scan::EventSink& events() const { return *m_events; }
    TaskStoreLock& store() const;
    scan::ScanControl& scan_control() const;
    RecoverControl& recover_control() const;
    const scan::ScanClock& clock() const;
    const InodeExporters& exporters() const;

    /// What a scan thread, a status write or the folder priming works with; it refers into this manager, so a
    /// copy of the manager must outlive it.
    [[nodiscard]] scan::ScanContext scan_context() const;

    /// The scan runner the manager was made with.
    [[nodiscard]] foundation::AppResult<void> run_scan(scan::ScanContext& context, const std::string& task_id) const;

    /// Runs the after_destination_check the manager was made with, if any.
    void after_destination_check() const;

    /// Starts a detached thread (or the starter the manager was made with).
    [[nodiscard]] core::Result<void> start_thread(std::function<void()> body) const;

    /// Makes the task's working folder and holds its folder lock for the life of the process, so no pruning or
    /// clean-up of any instance removes it meanwhile. Failures are logged; a folder held already stays held.
    void hold_task_folder(const core::TaskId& task_id) const;

    /// Whether this process holds the task's folder lock.
    [[nodiscard]] bool holds_task_folder(std::string_view task_id) const;

private:
    struct Shared;

    std::shared_ptr<scan::EventSink> m_events;
    std::shared_ptr<Shared> m_shared;
};

/// A new manager over the page's event sink. Building it allocates empty maps only; the result type leaves room
/// for a failure the caller stops start-up on.
[[nodiscard]] foundation::AppResult<TaskManager> new_task_manager(
    std::shared_ptr<scan::EventSink> events, TaskManagerOptions options = {});

/// Other with the translated "recovery-index-busy": what task commands answer once the store's lock is poisoned.
[[nodiscard]] foundation::AppError index_busy_error();

/// The store's write lock, waiting for it; index_busy_error() when it is poisoned.
[[nodiscard]] foundation::AppResult<TaskStoreLock::WriteGuard> write_lock_tasks(const TaskManager& manager);

/// The store's read lock, waiting for it; index_busy_error() when it is poisoned.
[[nodiscard]] foundation::AppResult<TaskStoreLock::ReadGuard> read_lock_tasks(const TaskManager& manager);

} // namespace quillmar::tasks
