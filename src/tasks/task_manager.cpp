// The task manager's shared state, its locks and the task folders it holds.
#include "tasks/task_manager.h"

#include <map>
#include <mutex>
#include <thread>

#include "foundation/log.h"
#include "i18n/localizer.h"
#include "platform/app_folders.h"
#include "platform/folder_lock.h"
#include "scan/scan_driver.h"
#include "tasks/task_log.h"

namespace quillmar::tasks {

// One instance serves a manager and all its copies through m_shared. The constructor fills in the
// clock, routes, runner, exporters and starter before any copy can exist, and the methods here
// read them without a lock.
struct TaskManager::Shared {
    TaskStoreLock store;
    scan::ScanControl scan_control;
    RecoverControl recover_control;
    std::shared_ptr<const scan::ScanClock> clock;
    scan::ScanRoutes routes;
    ScanRunner run_scan;
    InodeExporters exporters;
    ThreadStarter start_thread;
    std::function<void()> after_destination_check;

    // Guards task_folders only; the store has its own lock.
    std::mutex folder_mutex;
    // Entries are added but not erased, so each folder lock lasts as long as this state. The
    // transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, platform::FolderLock, std::less<>> task_folders;
};

static core::Result<void> start_detached_thread(std::function<void()> body)
{
    // std::thread throws std::system_error when no thread can be started, which becomes an Io
    // error here. The catch does not cover the body, which runs on the other thread: an exception
    // leaving it would end the process, so it must handle its own.
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& error) {
        return core::fail(core::ErrorCode::Io, error.what());
    }
}

TaskManager::TaskManager(std::shared_ptr<scan::EventSink> events, TaskManagerOptions options)
    : m_events(std::move(events))
    , m_shared(std::make_shared<Shared>())
{
    // Each option falls back separately, so a caller can replace just one. A null clock or an
    // empty function is swapped for the default, which is why the methods below use them without a
    // check.
    m_shared->clock = options.clock ? std::move(options.clock) : std::make_shared<scan::SteadyScanClock>();
    m_shared->routes = options.routes ? std::move(*options.routes) : scan::default_scan_routes();
    m_shared->run_scan = options.run_scan ? std::move(options.run_scan) : ScanRunner(scan::run_scan);
    m_shared->exporters = options.exporters ? std::move(*options.exporters) : engine_exporters(ipc::ExportRoute());
    m_shared->start_thread = options.start_thread ? std::move(options.start_thread) : start_detached_thread;
    // This one has no default and may stay empty, so it is tested before each call; calling an
    // empty std::function throws.
    m_shared->after_destination_check = std::move(options.after_destination_check);
}

TaskStoreLock& TaskManager::store() const
{
    return m_shared->store;
}

scan::ScanControl& TaskManager::scan_control() const
{
    return m_shared->scan_control;
}

RecoverControl& TaskManager::recover_control() const
{
    return m_shared->recover_control;
}

const scan::ScanClock& TaskManager::clock() const
{
    return *m_shared->clock;
}

const InodeExporters& TaskManager::exporters() const
{
    return m_shared->exporters;
}

void TaskManager::after_destination_check() const
{
    if (m_shared->after_destination_check)
        m_shared->after_destination_check();
}

scan::ScanContext TaskManager::scan_context() const
{
    // The event sink is dereferenced without a check, so the manager must be made with one that is
    // not null.
    return scan::ScanContext { *m_events, m_shared->store, m_shared->scan_control, *m_shared->clock, m_shared->routes };
}

foundation::AppResult<void> TaskManager::run_scan(scan::ScanContext& context, const std::string& task_id) const
{
    return m_shared->run_scan(context, task_id);
}

core::Result<void> TaskManager::start_thread(std::function<void()> body) const
{
    return m_shared->start_thread(std::move(body));
}

void TaskManager::hold_task_folder(const core::TaskId& task_id) const
{
    // Held across the check, the acquiring and the insertion, so two calls for one task cannot
    // both try to lock its folder.
    std::lock_guard lock(m_shared->folder_mutex);
    if (m_shared->task_folders.contains(task_id.text()))
        return;
    auto held = platform::FolderLock::acquire(platform::task_work_path(platform::work_dir(), task_id));
    // Nothing is recorded on failure, so holds_task_folder answers false and a later call tries
    // again.
    if (!held) {
        foundation::log_warn(
            tasks_log_target, "cannot hold the folder of task {}: {}", task_id.text(), held.error().message);
        return;
    }
    // Moving the lock into the map keeps it held after this function returns.
    m_shared->task_folders.emplace(task_id.text(), std::move(*held));
}

bool TaskManager::holds_task_folder(std::string_view task_id) const
{
    std::lock_guard lock(m_shared->folder_mutex);
    return m_shared->task_folders.contains(task_id);
}

foundation::AppResult<TaskManager> new_task_manager(std::shared_ptr<scan::EventSink> events, TaskManagerOptions options)
{
    return TaskManager(std::move(events), std::move(options));
}

foundation::AppError index_busy_error()
{
    return foundation::AppError::other(i18n::translate("recovery-index-busy"));
}

foundation::AppResult<TaskStoreLock::WriteGuard> write_lock_tasks(const TaskManager& manager)
{
    auto guard = manager.store().write();
    if (!guard)
        return core::failure(index_busy_error());
    // The guard is moved out of the result, so the lock passes to the caller without being
    // released and stays held until the caller's guard is destroyed.
    return std::move(*guard);
}

foundation::AppResult<TaskStoreLock::ReadGuard> read_lock_tasks(const TaskManager& manager)
{
    auto guard = manager.store().read();
    if (!guard)
        return core::failure(index_busy_error());
    return std::move(*guard);
}

} // namespace quillmar::tasks
