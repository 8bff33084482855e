// Clean-up of the working files: old task folders at start, the work folder and the temporary product folder at
// exit. Folders that a running task holds (platform::FolderLock) are left alone. Reports go to the log only,
// under "vesko_lib::system".
#pragma once

#include <filesystem>
#include <vector>

#include "platform/remove_tree.h"

namespace quillmar::foundation {

/// Removes every real folder in work_folder/tasks but the most recently written one (ties keep listing order),
/// except folders in use. Files and links there stay. Logs each removal and failure.
void prune_old_task_dirs(const std::filesystem::path& work_folder);

/// Starts prune_old_task_dirs(work_dir()) on a detached thread when the work folder exists; true when started.
bool start_task_dir_pruning();

/// The folders whose contents cleanup_temp_files removes: the work folder and the temporary product folder (its
/// "log" entry kept). Nothing written there outlasts the program.
[[nodiscard]] std::vector<std::filesystem::path> folders_emptied_at_exit();

/// At exit: removes the work folder and everything in the temporary product folder but its "log" entry. Folders
/// that another running instance holds are kept; those of this process's own tasks go.
void cleanup_temp_files();

/// Removes a file, a link (never its target) or a folder with its content, keeping locked folders as said;
/// logs "Removed temp: {}" or the failure. A path that does not exist is passed over silently.
void remove_path(const std::filesystem::path& path, platform::LockedFolders locked);

} // namespace quillmar::foundation
