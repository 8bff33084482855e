// The task store's maps and operations.
#include "index/task_store.h"

#include <fmt/format.h>

#include "core/time_format.h"
#include "platform/random.h"

namespace quillmar::index {

using foundation::AppError;
using foundation::AppResult;
using foundation::ScanTask;

// Keeps two maps keyed by the same task id text, one for task records and one for their indexes;
// create_task and insert_task fill both together, so an id found in one is also in the other. Each
// lookup therefore reads just the map it needs, and a miss in either becomes TaskNotFound. Index
// writes first find the task's index, then pass its own failures through index_write_error, while
// the two node queries share folder_lookup for their checks. Statuses are stored in the task as
// text.
std::string_view task_status_text(TaskStatus status)
{
    switch (status) {
    case TaskStatus::Pending:
        return "pending";
    case TaskStatus::Running:
        return "running";
    case TaskStatus::Paused:
        return "paused";
    case TaskStatus::Completed:
        return "completed";
    case TaskStatus::Failed:
        return "failed";
    case TaskStatus::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumerators, such as one cast from another number; it
    // reads as pending, matching how parse_task_status treats unknown text.
    return "pending";
}

TaskStatus parse_task_status(std::string_view text)
{
    // Pending is left out because the fallback below returns it anyway. A new status has to be
    // added here as well as in the switch, or its stored text would read back as Pending.
    for (const TaskStatus status :
        { TaskStatus::Running, TaskStatus::Paused, TaskStatus::Completed, TaskStatus::Failed, TaskStatus::Cancelled }) {
        if (text == task_status_text(status))
            return status;
    }
    return TaskStatus::Pending;
}

AppError index_write_error(std::string_view task_id, const core::Error& error)
{
    // Only the message is carried over, not the error's code: id t1 with message "full" gives
    // Other with "task t1: full".
    return AppError::other(fmt::format("task {}: {}", task_id, error.message));
}

TaskStore::TaskStore()
    : TaskStore(platform::random_uuid_v4)
{
}

TaskStore::TaskStore(IdSource id_source, std::uint64_t pool_limit_bytes)
    : m_id_source(std::move(id_source))
    , m_pool_limit_bytes(pool_limit_bytes)
{
}

core::Result<core::TaskId> TaskStore::new_task_id() const
{
    auto text = m_id_source();
    if (!text)
        return core::fail(text.error().code, "no task id: " + text.error().message);
    // The id source can be any function, so its text must parse as a TaskId before it can become a
    // map key.
    auto id = core::TaskId::parse(*text);
    if (!id)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("no task id: \"{}\" is not one", *text));
    return std::move(*id);
}

AppResult<ScanTask> TaskStore::create_task(
    std::string name, std::string mode, std::string source_type, std::string source)
{
    auto id = new_task_id();
    if (!id)
        return core::failure(AppError::io(id.error()));
    const std::string now = core::now_rfc3339_utc();
    ScanTask task;
    task.id = id->text();
    task.name = std::move(name);
    task.mode = std::move(mode);
    task.source_type = std::move(source_type);
    task.source = std::move(source);
    task.status = std::string(task_status_text(TaskStatus::Pending));
    task.progress = 0.0;
    task.created_at = now;
    task.updated_at = now;
    // The map takes a copy because the task is also returned; changing the returned value does not
    // change the stored one.
    m_tasks.insert_or_assign(task.id, task);
    // Assigning, not just inserting, keeps a repeated id from pairing the new task with the old
    // task's index entries.
    m_indexes.insert_or_assign(task.id, TaskIndex(m_pool_limit_bytes));
    return task;
}

AppResult<core::TaskId> TaskStore::id_for_import(std::string_view saved_id) const
{
    // A saved id that does not parse and one that is already stored both fall through to a fresh
    // id without an error.
    if (auto saved = core::TaskId::parse(saved_id); saved && !m_tasks.contains(saved->text()))
        return std::move(*saved);
    auto fresh = new_task_id();
    if (!fresh)
        return core::failure(AppError::io(fresh.error()));
    // Unlike create_task, which replaces on a repeated id, an import must not overwrite a task, so
    // a taken fresh id fails here without a second try.
    if (m_tasks.contains(fresh->text()))
        return core::failure(AppError::io(
            core::Error { core::ErrorCode::AlreadyExists, fmt::format("no task id: {} is taken", fresh->text()) }));
    return std::move(*fresh);
}

void TaskStore::insert_task(const core::TaskId& task_id, ScanTask task)
{
    // Overwrites the id the saved record carried, so the record and its key agree even when
    // id_for_import chose a new one.
    task.id = task_id.text();
    m_indexes.insert_or_assign(task_id.text(), new_task_index());
    m_tasks.insert_or_assign(task_id.text(), std::move(task));
}

AppResult<ScanTask*> TaskStore::find_task_mut(std::string_view task_id)
{
    const auto found = m_tasks.find(task_id);
    if (found == m_tasks.end())
        return core::failure(AppError::task_not_found(std::string(task_id)));
    // The pointer leads into the map itself. Adding other tasks leaves it valid, but storing a
    // task under the same id again assigns over the record it points to.
    return &found->second;
}

AppResult<ScanTask> TaskStore::find_task(std::string_view task_id) const
{
    const auto found = m_tasks.find(task_id);
    if (found == m_tasks.end())
        return core::failure(AppError::task_not_found(std::string(task_id)));
    return found->second;
}

AppResult<const TaskIndex*> TaskStore::find_task_index(std::string_view task_id) const
{
    const auto found = m_indexes.find(task_id);
    if (found == m_indexes.end())
        return core::failure(AppError::task_not_found(std::string(task_id)));
    return &found->second;
}

AppResult<TaskIndex*> TaskStore::find_task_index_mut(std::string_view task_id)
{
    const auto found = m_indexes.find(task_id);
    if (found == m_indexes.end())
        return core::failure(AppError::task_not_found(std::string(task_id)));
    return &found->second;
}

AppResult<void> TaskStore::update_task_in_store(
    std::string_view task_id, TaskStatus status, double progress, std::optional<std::string> message)
{
    // The lookup comes before any change, so an unknown id leaves the store as it was.
    const auto found = m_tasks.find(task_id);
    if (found == m_tasks.end())
        return core::failure(AppError::task_not_found(std::string(task_id)));
    ScanTask& task = found->second;
    task.status = std::string(task_status_text(status));
    task.progress = progress;
    task.message = std::move(message);
    task.updated_at = core::now_rfc3339_utc();
    return {};
}

AppResult<std::uint32_t> TaskStore::upsert_in_task_index(std::string_view task_id, IndexItem item)
{
    // The item is taken by value, so dropping its time does not touch the caller's copy, and both
    // upserts share one write path.
    item.modified_at.reset();
    return upsert_in_task_index_timed(task_id, item);
}

AppResult<std::uint32_t> TaskStore::upsert_in_task_index_timed(std::string_view task_id, const IndexItem& item)
{
    TaskIndex* index = TRY(find_task_index_mut(task_id));
    auto id = index->insert_index_path(item);
    if (!id)
        return core::failure(index_write_error(task_id, id.error()));
    return *id;
}

AppResult<std::uint32_t> TaskStore::ensure_dir_in_task_index(
    std::string_view task_id, bool has_parent, std::uint32_t parent_id, std::string_view name, std::string_view path)
{
    TaskIndex* index = TRY(find_task_index_mut(task_id));
    auto id = index->ensure_dir_node(has_parent, parent_id, name, path);
    if (!id)
        return core::failure(index_write_error(task_id, id.error()));
    return *id;
}

AppResult<const IndexNode*> TaskStore::folder_lookup(
    std::string_view task_id, std::uint64_t node_id, const TaskIndex** index) const
{
    *index = TRY(find_task_index(task_id));
    // Node ids have 32 bits and 0 stands for no parent, so 4294967295 passes this check and
    // 4294967296 is refused. The index pointer is already set by then.
    if (node_id == 0 || node_id > 0xFFFFFFFFULL)
        return core::failure(AppError::other(fmt::format("无效目录节点 id: {}", node_id)));
    return (*index)->node(node_id);
}

AppResult<std::optional<std::string>> TaskStore::dir_node_path(std::string_view task_id, std::uint64_t node_id) const
{
    const TaskIndex* index = nullptr;
    const IndexNode* node = TRY(folder_lookup(task_id, node_id, &index));
    // An id in range that the index does not hold is a success without a value, not an error.
    if (!node)
        return std::optional<std::string>();
    return index->pool().string_at(node->tree_path);
}

AppResult<std::optional<std::string>> TaskStore::dir_node_inode(std::string_view task_id, std::uint64_t node_id) const
{
    const TaskIndex* index = nullptr;
    const IndexNode* node = TRY(folder_lookup(task_id, node_id, &index));
    if (!node)
        return std::optional<std::string>();
    auto inode = index->pool().string_at(node->inode);
    // An empty inode text is reported as none, so callers have one case for a missing inode.
    if (inode && inode->empty())
        inode.reset();
    return inode;
}

} // namespace quillmar::index
