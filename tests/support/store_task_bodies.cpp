// Store-backed task bodies for tests and benchmarks.
#include "support/store_task_bodies.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "i18n/localizer.h"
#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "index/search.h"
#include "index/tree_views.h"

namespace quillmar::testing {

namespace {

using foundation::AppError;

// Answers task-body calls from a task store it owns. Each call is recorded first, which also runs
// the hook; calls that need the store then take a read or write guard, and a guard that cannot be
// had becomes this busy error. Under the guard the work is passed to the store or to the index
// functions. Pausing, resuming and cancelling a task only check that it exists, while the recovery
// calls and the folder priming return fixed or preset answers without touching the store.
AppError index_busy()
{
    return AppError::other(i18n::translate("recovery-index-busy"));
}

std::string text_or_dash(const std::optional<std::string>& text)
{
    return text.value_or("-");
}

// None gives "-", while a present 0 gives "0", so the two stay apart in the recorded line.
std::string number_or_dash(const std::optional<std::int64_t>& number)
{
    return number ? std::to_string(*number) : "-";
}

index::TaskStore numbered_store()
{
    // The counter is shared so that copies of the id function continue one sequence instead of
    // each starting again. It is raised before use, so the first id is "task-1".
    auto next = std::make_shared<std::atomic<int>>(0);
    return index::TaskStore([next] { return core::Result<std::string>(fmt::format("task-{}", ++*next)); });
}

} // namespace

StoreTaskBodies::StoreTaskBodies()
    : m_store(numbered_store())
{
}

StoreTaskBodies::StoreTaskBodies(index::TaskStore store)
    : m_store(std::move(store))
{
}

void StoreTaskBodies::record(std::string line)
{
    // Copied under the lock and called after it is released, so that a hook can use calls() or
    // set_hook() and a blocked hook does not stop other calls from being recorded.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        // Stored ahead of the hook, so the line remains even if the hook throws.
        m_calls.push_back(line);
        hook = m_hook;
    }
    if (hook)
        hook(line);
}

std::vector<std::string> StoreTaskBodies::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void StoreTaskBodies::set_hook(std::function<void(const std::string& line)> hook)
{
    // Takes effect for calls that copy the hook from now on; one already past that point runs the
    // old hook.
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

AppResult<std::vector<foundation::ScanTask>> StoreTaskBodies::list_tasks()
{
    // Recording comes before the guard is taken, here and in the other calls, so a hook can hold a
    // call without holding the store, and a call that ends as busy is still written down.
    record("list_tasks");
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    std::vector<foundation::ScanTask> tasks;
    for (const auto& [id, task] : (*guard)->tasks())
        tasks.push_back(task);
    // Newest first. The sort is stable, so tasks with equal created_at keep the order in which the
    // store lists them: times 5, 9, 5 become 9, 5, 5 with the first 5 still ahead of the second.
    std::stable_sort(tasks.begin(), tasks.end(),
        [](const foundation::ScanTask& a, const foundation::ScanTask& b) { return a.created_at > b.created_at; });
    return tasks;
}

AppResult<std::string> StoreTaskBodies::start_scan(foundation::StartScanRequest request)
{
    record(fmt::format("start_scan {} {} {} {} {}", request.name, request.mode, request.source_type, request.source,
        request.allow_system));
    auto guard = m_store.write();
    if (!guard)
        return core::failure(index_busy());
    // TRY leaves the function with the store's error if the task cannot be created. allow_system
    // appears in the recorded line but plays no part in creating the task.
    auto task = TRY((*guard)->create_task(request.name, request.mode, request.source_type, request.source));
    return task.id;
}

AppResult<void> StoreTaskBodies::task_exists(const std::string& task_id) const
{
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    // The task that was found is dropped; only the store's own error matters and is passed on to
    // the caller.
    if (auto task = (*guard)->find_task(task_id); !task)
        return core::failure(std::move(task.error()));
    return {};
}

AppResult<void> StoreTaskBodies::pause_task(const std::string& task_id)
{
    record("pause_task " + task_id);
    return task_exists(task_id);
}

AppResult<void> StoreTaskBodies::resume_task(const std::string& task_id)
{
    record("resume_task " + task_id);
    return task_exists(task_id);
}

AppResult<void> StoreTaskBodies::cancel_task(const std::string& task_id)
{
    record("cancel_task " + task_id);
    return task_exists(task_id);
}

std::string StoreTaskBodies::start_recover_files(foundation::RecoverRequest request)
{
    record(fmt::format(
        "start_recover_files {} {} {}", request.task_id, fmt::join(request.file_ids, ","), request.destination));
    // The id is the same for every request, so two recoveries started in one test cannot be told
    // apart by it.
    return "job-1";
}

foundation::RecoverSummary StoreTaskBodies::recover_files(foundation::RecoverRequest request)
{
    record(
        fmt::format("recover_files {} {} {}", request.task_id, fmt::join(request.file_ids, ","), request.destination));
    // Returns a copy, so the preset summary serves repeated calls.
    return recover_summary;
}

void StoreTaskBodies::set_recover_paused(const std::string& job_id, bool paused)
{
    record(fmt::format("set_recover_paused {} {}", job_id, paused));
}

void StoreTaskBodies::cancel_recover_flag(const std::string& job_id)
{
    record("cancel_recover_flag " + job_id);
}

AppResult<std::vector<foundation::TreeNodeView>> StoreTaskBodies::list_tree_children(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    record(fmt::format("list_tree_children {} {}", task_id, number_or_dash(parent_id)));
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    // The index is reached through a pointer obtained under the guard, so the guard must stay in
    // scope until the listing is built.
    const index::TaskIndex* task_index = TRY((*guard)->find_task_index(task_id));
    return index::list_child_nodes(*task_index, task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> StoreTaskBodies::list_tree_child_dirs(
    const std::string& task_id, std::optional<std::int64_t> parent_id)
{
    record(fmt::format("list_tree_child_dirs {} {}", task_id, number_or_dash(parent_id)));
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    const index::TaskIndex* task_index = TRY((*guard)->find_task_index(task_id));
    return index::list_child_folders(*task_index, task_id, parent_id);
}

AppResult<std::vector<foundation::FolderEntryView>> StoreTaskBodies::get_file_tree(const std::string& task_id)
{
    record("get_file_tree " + task_id);
    // Unlike the other listings, this one takes the write guard, and build_file_tree receives the
    // store through it.
    auto guard = m_store.write();
    if (!guard)
        return core::failure(index_busy());
    return index::build_file_tree(**guard, task_id);
}

AppResult<foundation::FilePage> StoreTaskBodies::list_files_in_folder_node(const std::string& task_id,
    std::int64_t node_id, index::DeletedFilter filter, std::uint64_t limit, std::uint64_t offset, bool include_subtree)
{
    record(fmt::format(
        "list_files_in_folder_node {} {} {} {} {} {}", task_id, node_id, filter, limit, offset, include_subtree));
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    // Here offset comes before limit, the reverse of this method's own parameters. Both are
    // std::uint64_t, so the compiler would not notice a swap. The cast wraps a negative node_id:
    // -1 becomes 18446744073709551615.
    return index::list_folder_page(
        **guard, task_id, static_cast<std::uint64_t>(node_id), filter, offset, limit, include_subtree);
}

AppResult<std::vector<foundation::RecoveredFile>> StoreTaskBodies::search_files(const std::string& task_id,
    const std::string& query, const std::optional<std::string>& category, index::DeletedFilter filter,
    std::uint64_t limit)
{
    record(fmt::format(
        "search_files {} {} {} {} {}", task_id, query.empty() ? "\"\"" : query, text_or_dash(category), filter, limit));
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    const index::TaskIndex* task_index = TRY((*guard)->find_task_index(task_id));
    // The view refers to the caller's string, which outlives this call. No category stays none and
    // does not turn into an empty text.
    std::optional<std::string_view> category_view;
    if (category)
        category_view = *category;
    return index::search_index_files(*task_index, task_id, query, category_view, filter, limit);
}

AppResult<std::uint64_t> StoreTaskBodies::fls_exfat_prime_folder(
    const std::string& task_id, std::int64_t node_id, const std::optional<std::string>& rel_path)
{
    record(fmt::format("fls_exfat_prime_folder {} {} {}", task_id, node_id, text_or_dash(rel_path)));
    // Succeeds for any task id, known or not, because the store is not consulted.
    return 0;
}

AppResult<std::vector<foundation::RecoveredFile>> StoreTaskBodies::snapshot_task_files(const foundation::ScanTask& task)
{
    record("snapshot_task_files " + task.id);
    // Tested after recording but before the guard, so while the flag is set the answer is
    // TaskNotFound even if the store is busy.
    if (fail_file_listings)
        return core::failure(foundation::AppError::task_not_found(task.id));
    auto guard = m_store.read();
    if (!guard)
        return core::failure(index_busy());
    return index::list_task_files(**guard, task.id);
}

AppResult<std::string> StoreTaskBodies::import_scan_into_store(
    foundation::ScanTask task, std::vector<foundation::RecoveredFile> files)
{
    record("import_scan_into_store " + task.id);
    // The write guard is held until the import has returned, so the tasks and files go in under
    // one lock.
    auto guard = m_store.write();
    if (!guard)
        return core::failure(index_busy());
    return index::import_scan_tasks(**guard, task, files);
}

} // namespace quillmar::testing
