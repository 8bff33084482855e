// The hex view: which files it may read, and the bounded read.
#include "commands/hex_view.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/hex_dump.h"
#include "platform/app_folders.h"
#include "platform/file_window.h"

namespace quillmar::commands {

namespace {

bool is_indexed_file(const index::TaskIndex& task_index, const std::string& path)
{
    const auto offset = task_index.pool().find(path);
    if (!offset || *offset == 0)
        return false;
    if (const auto id = task_index.node_at_path(*offset)) {
        const index::IndexNode* node = task_index.node(*id);
        if (node && !node->is_folder())
            return true;
    }
    return std::any_of(task_index.files().begin(), task_index.files().end(), [&](std::uint32_t id) {
        const index::IndexNode* node = task_index.node(id);
        return node && node->recoverable_path == *offset;
    });
}

bool is_below_work_folder(const std::string& path)
{
    std::error_code error;
    const auto work = std::filesystem::weakly_canonical(platform::work_dir(), error);
    if (error)
        return false;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const auto [work_end, unused] = std::mismatch(work.begin(), work.end(), resolved.begin(), resolved.end());
    (void)unused;
    return work_end == work.end() && resolved != work;
}

} // namespace

bool is_known_file(index::TaskStoreLock& store, const std::string& path)
{
    if (path.empty())
        return false;
    if (auto guard = store.read()) {
        for (const auto& [task_id, task] : (*guard)->tasks()) {
            (void)task;
            const auto task_index = (*guard)->find_task_index(task_id);
            if (task_index && is_indexed_file(**task_index, path))
                return true;
        }
    }
    return is_below_work_folder(path);
}

core::Expected<std::vector<std::string>, std::string> read_file_hex(
    index::TaskStoreLock& store, const std::string& path, std::uint64_t offset, std::uint32_t length)
{
    if (!is_known_file(store, path))
        return core::failure(std::string("open: not a file this program found or exported"));
    auto bytes = platform::read_file_window(path, offset, std::min(length, hex_view_max_bytes));
    if (!bytes)
        return core::failure(platform::describe_file_window_error(bytes.error()));
    return hex_dump_lines(*bytes, offset);
}

} // namespace quillmar::commands
