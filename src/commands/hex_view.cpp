// The hex view: which files it may read, and the bounded read.
#include "commands/hex_view.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "commands/hex_dump.h"
#include "core/utf16.h"
#include "index/folder_pages.h"
#include "platform/app_folders.h"
#include "platform/file_window.h"
#include "tasks/file_recovery.h"
#include "tasks/scanned_source.h"

namespace quillmar::commands {

namespace {

// U+FFFD in UTF-8, what the answers show in place of bytes that are no UTF-8.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// A task whose index names the path, the file it names there, and the path to open: the one given, or the file's
// exact recoverable path when the path given is its shown form.
struct Indexed {
    foundation::ScanTask task;
    foundation::RecoveredFile file;
    std::string opened;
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

// The files whose recoverable path holds bytes that are no UTF-8 and that reads as shown once they are replaced:
// answers carry such a path only in that form, so a caller can name it by no other.
std::vector<std::uint32_t> files_shown_as(const index::TaskIndex& task_index, std::string_view shown)
{
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t id : task_index.files()) {
        const index::IndexNode* node = task_index.node(id);
        if (!node || node->recoverable_path == 0)
            continue;
        const auto path = task_index.pool().string_at(node->recoverable_path);
        if (path && !core::is_valid_utf8(*path) && core::utf8_lossy(*path) == shown)
            ids.push_back(id);
    }
    return ids;
}

enum class Match { Exact, Shown };

// Copied under the read lock; the files are looked at after it is released.
std::vector<Indexed> tasks_naming(index::TaskStoreLock& store, const std::string& path, Match match)
{
    std::vector<Indexed> naming;
    auto guard = store.read();
    if (!guard)
        return naming;
    for (const auto& [task_id, task] : (*guard)->tasks()) {
        const auto task_index = (*guard)->find_task_index(task_id);
        if (!task_index)
            continue;
        std::vector<std::uint32_t> ids;
        if (match == Match::Shown)
            ids = files_shown_as(**task_index, path);
        else if (const auto id = file_at(**task_index, path))
            ids.push_back(*id);
        for (const std::uint32_t id : ids) {
            auto file = index::recovered_file_of_node(**task_index, task_id, id);
            if (!file)
                continue;
            std::string opened = match == Match::Shown ? *file->recoverable_path : path;
            naming.push_back(Indexed { task, std::move(*file), std::move(opened) });
        }
    }
    return naming;
}

// The files the path names: those that index it exactly, else those whose path it is the shown form of, which is
// refused when that names more than one file (names that differ only in bytes that are no UTF-8).
core::Result<std::vector<Indexed>> files_named(index::TaskStoreLock& store, const std::string& path)
{
    std::vector<Indexed> exact = tasks_naming(store, path, Match::Exact);
    if (!exact.empty() || path.find(replacement_character) == std::string::npos)
        return exact;
    std::vector<Indexed> shown = tasks_naming(store, path, Match::Shown);
    for (const Indexed& indexed : shown) {
        if (indexed.opened != shown.front().opened)
            return core::fail(core::ErrorCode::Unsupported,
                fmt::format("{} names more than one file, whose names differ in bytes that are no text", path));
    }
    return shown;
}

} // namespace

core::Result<platform::FileHandle> open_known_file(index::TaskStoreLock& store, const std::string& path)
{
    const core::Error unknown { core::ErrorCode::OutOfRange, "not a file this program found or exported" };
    if (path.empty())
        return core::fail(unknown);
    const std::vector<Indexed> named = TRY(files_named(store, path));
    std::optional<core::Error> refusal;
    for (const Indexed& indexed : named) {
        tasks::ScannedSource source = tasks::ScannedSource::of(indexed.task, std::span(&indexed.file, 1));
        auto opened = source.readable().open_inside(tasks::native_path(indexed.opened));
        if (opened)
            return opened;
        if (opened.error().code != core::ErrorCode::OutOfRange && !refusal)
            refusal = opened.error();
    }
    tasks::ReadScope work_folder;
    work_folder.add_folder(platform::work_dir(), tasks::FileSystemRule::Any);
    auto opened = work_folder.open_inside(tasks::native_path(path));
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
