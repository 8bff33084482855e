// The hex view: which files it may read, and the bounded read.
#include "commands/hex_view.h"

#include <algorithm>
#include <optional>

#include "commands/hex_dump.h"
#include "index/folder_pages.h"
#include "platform/app_folders.h"
#include "platform/file_window.h"
#include "tasks/file_recovery.h"
#include "tasks/scanned_source.h"

namespace quillmar::commands {

namespace {

// A task whose index names the path, and the file it names there.
struct Indexed {
    foundation::ScanTask task;
    foundation::RecoveredFile file;
};

std::optional<std::uint32_t> file_at(const index::TaskIndex& task_index, const std::string& path)
{
    const auto offset = task_index.pool().find(path);
    if (!offset || *offset == 0)
        return std::nullopt;
    if (const auto id = task_index.node_at_path(*offset)) {
        const index::IndexNode* node = task_index.node(*id);
        if (node && !node->is_folder())
            return *id;
    }
    const auto found = std::find_if(task_index.files().begin(), task_index.files().end(), [&](std::uint32_t id) {
        const index::IndexNode* node = task_index.node(id);
        return node && node->recoverable_path == *offset;
    });
    return found == task_index.files().end() ? std::nullopt : std::optional<std::uint32_t>(*found);
}

// Copied under the read lock; the files are looked at after it is released.
std::vector<Indexed> tasks_naming(index::TaskStoreLock& store, const std::string& path)
{
    std::vector<Indexed> naming;
    auto guard = store.read();
    if (!guard)
        return naming;
    for (const auto& [task_id, task] : (*guard)->tasks()) {
        const auto task_index = (*guard)->find_task_index(task_id);
        if (!task_index)
            continue;
        const auto id = file_at(**task_index, path);
        if (!id)
            continue;
        if (auto file = index::recovered_file_of_node(**task_index, task_id, *id))
            naming.push_back(Indexed { task, std::move(*file) });
    }
    return naming;
}

} // namespace

core::Result<platform::FileHandle> open_known_file(index::TaskStoreLock& store, const std::string& path)
{
    const core::Error unknown { core::ErrorCode::OutOfRange, "not a file this program found or exported" };
    if (path.empty())
        return core::fail(unknown);
    const std::string native = tasks::native_path(path);
    std::optional<core::Error> refusal;
    for (const Indexed& indexed : tasks_naming(store, path)) {
        tasks::ScannedSource source = tasks::ScannedSource::of(indexed.task, std::span(&indexed.file, 1));
        auto opened = source.readable().open_inside(native);
        if (opened)
            return opened;
        if (opened.error().code != core::ErrorCode::OutOfRange && !refusal)
            refusal = opened.error();
    }
    tasks::ReadScope work_folder;
    work_folder.add_folder(platform::work_dir(), tasks::FileSystemRule::Any);
    auto opened = work_folder.open_inside(native);
    if (opened || opened.error().code != core::ErrorCode::OutOfRange)
        return opened;
    return core::fail(refusal.value_or(unknown));
}

core::Expected<std::vector<std::string>, std::string> read_file_hex(
    index::TaskStoreLock& store, const std::string& path, std::uint64_t offset, std::uint32_t length)
{
    const auto file = open_known_file(store, path);
    if (!file) {
        if (file.error().code == core::ErrorCode::InvalidArgument)
            return core::failure(std::string("open: not a regular file"));
        return core::failure("open: " + file.error().message);
    }
    auto bytes = platform::read_file_window(file->descriptor(), offset, std::min(length, hex_view_max_bytes));
    if (!bytes)
        return core::failure(platform::describe_file_window_error(bytes.error()));
    return hex_dump_lines(*bytes, offset);
}

} // namespace quillmar::commands
