// The folders the programs work in: the per-user application-data folder and what lies below it, the system's
// temporary folder and the folder of the running program file. Every call asks the system again; nothing is cached
// and nothing is created.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/task_id.h"

namespace quillmar::platform {

/// The product's folder name below the application-data and temporary folders.
inline constexpr std::string_view product_folder_name = "Quillmaren";

/// $XDG_DATA_HOME (when set to an absolute path), else $HOME/.local/share, joined with "Quillmaren". Without
/// either, "./Quillmaren", relative to the current folder.
[[nodiscard]] std::filesystem::path app_data_dir();

/// app_data_dir() joined with "work": the per-task working files live below it.
[[nodiscard]] std::filesystem::path work_dir();

/// base joined with "tasks", then with the task's id: the task's working folder below base (work_dir()).
[[nodiscard]] std::filesystem::path task_work_path(const std::filesystem::path& base, const core::TaskId& task_id);

/// base joined with the task's id, then with "tsk": the second folder of a task below base (work_dir()), which
/// holds the placeholder files of an fls listing; it has no "tasks" level.
[[nodiscard]] std::filesystem::path task_placeholder_path(
    const std::filesystem::path& base, const core::TaskId& task_id);

/// The running program file (from /proc/self/exe); none when that cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> executable_path();

/// The folder of the running program file (from /proc/self/exe); empty when that cannot be read, so paths joined
/// to it are relative to the current folder.
[[nodiscard]] std::filesystem::path exe_dir();

/// Makes exe_dir() answer folder in this process (none: the real folder again). For tests, which cannot move the
/// test program.
void set_exe_dir_override(std::optional<std::filesystem::path> folder);

/// The user's runtime folder, $XDG_RUNTIME_DIR when set to an absolute path: private to the user and kept in
/// memory, so what is written there never lands on a disk. None without one.
[[nodiscard]] std::optional<std::filesystem::path> runtime_dir();

/// $TMPDIR when set and not empty, else "/tmp".
[[nodiscard]] std::filesystem::path system_temp_dir();

/// system_temp_dir() joined with "Quillmaren".
[[nodiscard]] std::filesystem::path temp_product_dir();

} // namespace quillmar::platform
