// Recording task bodies for tests and benchmarks.
#include "support/recording_task_bodies.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmar::testing {

namespace {

// Wraps the program's own task bodies: each call defined here is first written down as one text
// line and then forwarded with its arguments to m_bodies, whose answer is returned. The line goes
// through record, which stores it under the mutex and then runs the hook, so a hook that blocks or
// throws keeps the call from reaching m_bodies. The default instance sits over a manager whose
// thread starter runs nothing. The small helpers give optional arguments and recovery requests a
// fixed text form that tests can compare.
std::string text_or_dash(const std::optional<std::string>& text)
{
    return text.value_or("-");
}

// A number that is present is always written in digits, so 0 gives "0" and cannot be confused with
// none, which gives "-".
std::string number_or_dash(const std::optional<std::int64_t>& number)
{
    return number ? std::to_string(*number) : "-";
}

// For task t1 with file ids a and b and destination /out this gives "recover_files t1 a,b /out".
// An empty id list leaves two blanks in a row before the destination.
std::string request_line(std::string_view body, const foundation::RecoverRequest& request)
{
    return fmt::format("{} {} {} {}", body, request.task_id, fmt::join(request.file_ids, ","), request.destination);
}

} // namespace

tasks::TaskManager threadless_task_manager(std::shared_ptr<RecordingEvents> events)
{
    tasks::TaskManagerOptions options;
    // The starter reports success although it drops the function it was given, so the manager sees
    // a started thread and not an error.
    options.start_thread = [](std::function<void()>) -> core::Result<void> { return {}; };
    return tasks::TaskManager(std::move(events), std::move(options));
}

RecordingTaskBodies::RecordingTaskBodies()
    : RecordingTaskBodies(threadless_task_manager(std::make_shared<RecordingEvents>()))
{
}

RecordingTaskBodies::RecordingTaskBodies(tasks::TaskManager manager)
    : m_bodies(std::move(manager))
{
}

void RecordingTaskBodies::record(std::string line)
{
    // The hook is copied under the lock and run after the lock is released. Run under the lock, a
    // hook that calls calls() or set_hook() would deadlock on m_mutex, and one that blocks would
    // hold up every other recorded call.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        // Stored before the hook runs, so a call whose hook throws still shows up in calls(). The
        // line is copied because the hook needs it afterwards.
        m_calls.push_back(line);
        hook = m_hook;
    }
    if (hook)
        hook(line);
}

std::vector<std::string> RecordingTaskBodies::calls() const
{
    // The result is a copy taken under the lock, so calls recorded later do not change it.
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingTaskBodies::set_hook(std::function<void(const std::string& line)> hook)
{
    // A call that has already copied the old hook still runs it; later calls take the new one. An
    // empty function turns the hook off.
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

AppResult<std::vector<foundation::ScanTask>> RecordingTaskBodies::list_tasks()
{
    record("list_tasks");
    return m_bodies.list_tasks();
}

AppResult<std::string> RecordingTaskBodies::start_scan(foundation::StartScanRequest request)
{
    // The line has to be formatted before the request is moved into m_bodies, since its strings
    // may be empty after the move.
    record(fmt::format("start_scan {} {} {} {} {}", request.name, request.mode, request.source_type, request.source,
        request.allow_system));
    return m_bodies.start_scan(std::move(request));
}

AppResult<void> RecordingTaskBodies::pause_task(const std::string& task_id)
{
    record("pause_task " + task_id);
    return m_bodies.pause_task(task_id);
}

AppResult<void> RecordingTaskBodies::resume_task(const std::string& task_id)
{
    record("resume_task " + task_id);
    return m_bodies.resume_task(task_id);
}

AppResult<void> RecordingTaskBodies::cancel_task(const std::string& task_id)
{
    record("cancel_task " + task_id);
    return m_bodies.cancel_task(task_id);
}

std::string RecordingTaskBodies::start_recover_files(foundation::RecoverRequest request)
{
    // Only the lent request is read here; the move comes after it, as in start_scan.
    record(request_line("start_recover_files", request));
    return m_bodies.start_recover_files(std::move(request));
}

foundation::RecoverSummary RecordingTaskBodies::recover_files(foundation::RecoverRequest request)
{
    record(request_line("recover_files", request));
    return m_bodies.recover_files(std::move(request));
}

void RecordingTaskBodies::set_recover_paused(const std::string& job_id, bool paused)
{
    // The flag is written as a word, for example "set_recover_paused job-1 true".
    record(fmt::format("set_recover_paused {} {}", job_id, paused));
    m_bodies.set_recover_paused(job_id, paused);
}

void RecordingTaskBodies::cancel_recover_flag(const std::string& job_id)
{
    record("cancel_recover_flag " + job_id);
    m_bodies.cancel_recover_flag(job_id);
}

AppResult<std::vector<foundation::TreeNodeView>> RecordingTaskBodies::list_tree_children(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    record(fmt::format("list_tree_children {} {}", task_id, number_or_dash(parent_id)));
    return m_bodies.list_tree_children(task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> RecordingTaskBodies::list_tree_child_dirs(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    record(fmt::format("list_tree_child_dirs {} {}", task_id, number_or_dash(parent_id)));
    return m_bodies.list_tree_child_dirs(task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> RecordingTaskBodies::get_file_tree(const std::string& task_id)
{
    record("get_file_tree " + task_id);
    return m_bodies.get_file_tree(task_id);
}

AppResult<foundation::FilePage> RecordingTaskBodies::list_files_in_folder_node(const std::string& task_id,
    std::int64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset, bool include_subtree)
{
    record(fmt::format(
        "list_files_in_folder_node {} {} {} {} {} {}", task_id, node_id, filter, limit, offset, include_subtree));
    return m_bodies.list_files_in_folder_node(task_id, node_id, filter, limit, offset, include_subtree);
}

AppResult<std::vector<foundation::RecoveredFile>> RecordingTaskBodies::search_files(const std::string& task_id,
    const std::string& query, const std::optional<std::string>& category, index::DeletedFilter filter,
    std::uint64_t limit)
{
    // An empty query is written as two double quotes, so that the field stays visible between the
    // task id and the category.
    record(fmt::format(
        "search_files {} {} {} {} {}", task_id, query.empty() ? "\"\"" : query, text_or_dash(category), filter, limit));
    return m_bodies.search_files(task_id, query, category, filter, limit);
}

AppResult<std::uint64_t> RecordingTaskBodies::fls_exfat_prime_folder(
    const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path)
{
    record(fmt::format("fls_exfat_prime_folder {} {} {}", task_id, node_id, text_or_dash(rel_path)));
    return m_bodies.fls_exfat_prime_folder(task_id, node_id, rel_path);
}

AppResult<std::vector<foundation::RecoveredFile>> RecordingTaskBodies::snapshot_task_files(
    const foundation::ScanTask& task)
{
    record("snapshot_task_files " + task.id);
    // The forced failure comes after recording, so the refused listing is still in calls(). The
    // flag is read without the mutex, so set it before other threads make calls.
    if (fail_file_listings)
        return core::failure(foundation::AppError::task_not_found(task.id));
    return m_bodies.snapshot_task_files(task);
}

AppResult<std::string> RecordingTaskBodies::import_scan_into_store(
    foundation::ScanTask task, std::vector<foundation::RecoveredFile> files)
{
    // Only the task id goes into the line; the number and content of the files are not recorded.
    record("import_scan_into_store " + task.id);
    return m_bodies.import_scan_into_store(std::move(task), std::move(files));
}

} // namespace quillmar::testing
