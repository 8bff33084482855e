// TaskStore: every scan task and, beside it, the index of what it found. The store has no lock of its own: its
// owner keeps it behind one read-write lock (core::PoisonableRwLock) and callers take that lock shared for the
// lookups and exclusively for everything that changes the store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/poisonable_rw_lock.h"
#include "core/task_id.h"
#include "foundation/app_error.h"
#include "foundation/scan_task.h"
#include "index/task_index.h"

namespace quillmar::index {

/// Status codes of the status update, stored in the task as their texts.
enum class TaskStatus : std::uint8_t { Pending = 0, Running = 1, Paused = 2, Completed = 3, Failed = 4, Cancelled = 5 };

/// "pending", "running", "paused", "completed", "failed", "cancelled".
[[nodiscard]] std::string_view task_status_text(TaskStatus status);

/// The status a stored text names, compared exactly; any other text reads as Pending.
[[nodiscard]] TaskStatus parse_task_status(std::string_view text);

/// Hashing for maps keyed by std::string that are looked up by std::string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

template <typename Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

class TaskStore {
public:
    /// Makes task ids; returns the text or the reason none could be made.
    using IdSource = std::function<core::Result<std::string>()>;

    /// A store whose task ids are random version 4 UUIDs from the kernel's random source.
    TaskStore();
    /// A store with its own id source and a cap on each index's string pool (tests).
    explicit TaskStore(IdSource id_source, std::uint64_t pool_limit_bytes = StringPool::max_buffer_bytes);

    /// A new task with status "pending", progress 0, no message and createdAt = updatedAt = now (RFC 3339 UTC),
    /// stored with a new empty index (replacing any task with the same id). Io when no id can be made, or the id
    /// source makes a text that is no core::TaskId.
    [[nodiscard]] foundation::AppResult<foundation::ScanTask> create_task(
        std::string name, std::string mode, std::string source_type, std::string source);

    /// The id a task of a saved scan is stored under: its saved one when that is a core::TaskId no stored task has,
    /// else a new one from the id source, so an import never replaces a task nor names a folder by an outside
    /// text. Io when no free id can be made.
    [[nodiscard]] foundation::AppResult<core::TaskId> id_for_import(std::string_view saved_id) const;

    /// Stores the task as given under task_id (its id set to it) with a new empty index, replacing any task and
    /// index with that id (the import of a saved scan).
    void insert_task(const core::TaskId& task_id, foundation::ScanTask task);

    /// Write access to the stored task, or TaskNotFound.
    [[nodiscard]] foundation::AppResult<foundation::ScanTask*> find_task_mut(std::string_view task_id);

    /// A copy of the task, or TaskNotFound.
    [[nodiscard]] foundation::AppResult<foundation::ScanTask> find_task(std::string_view task_id) const;

    /// Read access to the task's index, or TaskNotFound.
    [[nodiscard]] foundation::AppResult<const TaskIndex*> find_task_index(std::string_view task_id) const;

    /// Write access to the task's index, or TaskNotFound (for the writers of this library).
    [[nodiscard]] foundation::AppResult<TaskIndex*> find_task_index_mut(std::string_view task_id);

    /// Sets status, progress (unchanged; callers clamp), message (none clears it) and updatedAt = now.
    [[nodiscard]] foundation::AppResult<void> update_task_in_store(
        std::string_view task_id, TaskStatus status, double progress, std::optional<std::string> message);

    /// insert_index_path on the task's index, without a modification time. TaskNotFound, or Other when the index
    /// cannot take the item (its string pool is full).
    [[nodiscard]] foundation::AppResult<std::uint32_t> upsert_in_task_index(std::string_view task_id, IndexItem item);

    /// As upsert_in_task_index, keeping the item's modification time.
    [[nodiscard]] foundation::AppResult<std::uint32_t> upsert_in_task_index_timed(
        std::string_view task_id, const IndexItem& item);

    /// ensure_dir_node on the task's index; TaskNotFound, or Other as for the upserts.
    [[nodiscard]] foundation::AppResult<std::uint32_t> ensure_dir_in_task_index(std::string_view task_id,
        bool has_parent, std::uint32_t parent_id, std::string_view name, std::string_view path);

    /// The tree path of a node: TaskNotFound; Other "无效目录节点 id: {id}" for id 0 or above 2^32 - 1; none when
    /// the index has no such node.
    [[nodiscard]] foundation::AppResult<std::optional<std::string>> dir_node_path(
        std::string_view task_id, std::uint64_t node_id) const;

    /// The node's inode text when it has a non-empty one, else none; errors as dir_node_path.
    [[nodiscard]] foundation::AppResult<std::optional<std::string>> dir_node_inode(
        std::string_view task_id, std::uint64_t node_id) const;

    const TextMap<foundation::ScanTask>& tasks() const { return m_tasks; }

private:
    /// A text from the id source, checked.
    [[nodiscard]] core::Result<core::TaskId> new_task_id() const;

    [[nodiscard]] foundation::AppResult<const IndexNode*> folder_lookup(
        std::string_view task_id, std::uint64_t node_id, const TaskIndex** index) const;

    IdSource m_id_source;
    std::uint64_t m_pool_limit_bytes;
    TextMap<foundation::ScanTask> m_tasks;
    TextMap<TaskIndex> m_indexes;
};

/// The one lock every task store lives behind: shared for lookups, exclusive for changes.
using TaskStoreLock = core::PoisonableRwLock<TaskStore>;

/// A store failure of the index itself (a full string pool) as the store's error.
[[nodiscard]] foundation::AppError index_write_error(std::string_view task_id, const core::Error& error);

} // namespace quillmar::index
