// Pruning of old task folders and the exit clean-up of temporary files.
#include "foundation/temp_cleanup.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"

namespace quillmar::foundation {

namespace fs = std::filesystem;

// Deletes working files in two situations: superseded task folders while the program runs, and the
// work and temporary product folders when it exits. Pruning runs on a detached thread and shares
// no in-memory state with the exit clean-up, only the folders on disk. Both leave the deletion to
// platform::remove_tree, whose result separates removed, kept in use and failed. A failed removal
// ends as a log line and the remaining entries are still tried.
static constexpr std::string_view log_target = "vesko_lib::system";

// Links count as what they are, not as what they point to.
static bool is_real_folder(const fs::path& path)
{
    // On an error the status has a type other than directory, so a missing or unreadable path
    // answers false instead of throwing.
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// A link counts as present even when what it points to is not.
static bool is_present(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void prune_old_task_dirs(const fs::path& work_folder)
{
    const fs::path tasks = work_folder / "tasks";
    // A "tasks" that is itself a link is refused, so pruning does not follow it and delete folders
    // somewhere else.
    if (!is_real_folder(tasks))
        return;
    const auto listing = platform::list_folder(tasks);
    if (!listing) {
        log_error(log_target, "Failed to read tasks dir: {}", listing.error().message);
        return;
    }
    struct TaskFolder {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<TaskFolder> folders;
    for (const fs::directory_entry& entry : *listing) {
        std::error_code entry_error;
        if (entry.symlink_status(entry_error).type() != fs::file_type::directory)
            continue;
        // The time is read once, before sorting, so the comparisons stay consistent even if a task
        // writes meanwhile. A folder whose time cannot be read is dropped from the list: it is
        // neither removed nor taken for the newest.
        const fs::file_time_type written = entry.last_write_time(entry_error);
        if (entry_error)
            continue;
        folders.push_back({ entry.path(), written });
    }
    if (folders.size() < 2)
        return;
    // Newest first: folders written at 10:00, 12:00 and 11:00 become 12:00, 11:00, 10:00, and the
    // loop below starts at the second, so 12:00 stays.
    std::stable_sort(
        folders.begin(), folders.end(), [](const TaskFolder& a, const TaskFolder& b) { return a.written > b.written; });
    for (auto folder = folders.begin() + 1; folder != folders.end(); ++folder) {
        const auto removal = platform::remove_tree(folder->path, platform::LockedFolders::Keep);
        if (!removal)
            log_error(
                log_target, "Failed to remove old task dir {}: {}", folder->path.string(), removal.error().message);
        else if (*removal == platform::Removal::KeptInUse)
            log_info(log_target, "Kept old task dir in use: {}", folder->path.string());
        else
            log_info(log_target, "Removed old task dir: {}", folder->path.string());
    }
}

bool start_task_dir_pruning()
{
    fs::path work_folder = platform::work_dir();
    if (!is_present(work_folder))
        return false;
    // The thread owns its copy of the path, because this function returns while pruning may still
    // be running.
    std::thread([folder = std::move(work_folder)] { prune_old_task_dirs(folder); }).detach();
    return true;
}

void remove_path(const fs::path& path, platform::LockedFolders locked)
{
    if (!is_present(path))
        return;
    const auto removal = platform::remove_tree(path, locked);
    if (!removal)
        log_warn(log_target, "Failed to remove {}: {}", path.string(), removal.error().message);
    else if (*removal == platform::Removal::KeptInUse)
        log_info(log_target, "Kept temp in use: {}", path.string());
    else
        log_info(log_target, "Removed temp: {}", path.string());
}

std::vector<fs::path> folders_emptied_at_exit()
{
    return { platform::work_dir(), platform::temp_product_dir() };
}

void cleanup_temp_files()
{
    log_info(log_target, "Cleaning temporary files\u2026");
    // This process is exiting, so its own tasks' folders go; another instance's stay.
    constexpr platform::LockedFolders locked = platform::LockedFolders::KeepOtherHolders;
    remove_path(platform::work_dir(), locked);

    const fs::path temp_product = platform::temp_product_dir();
    // The product folder itself stays; its entries go one by one so that "log" can be passed over.
    if (is_real_folder(temp_product)) {
        if (const auto listing = platform::list_folder(temp_product)) {
            for (const fs::directory_entry& entry : *listing)
                if (entry.path().filename() != "log")
                    remove_path(entry.path(), locked);
        }
    }
    log_info(log_target, "Temporary file cleanup finished");
}

} // namespace quillmar::foundation
