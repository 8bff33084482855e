// The scan file: every task with every file found for it, as one indented JSON document whose objects have their
// keys in byte order ({"export_date", "tasks_with_files", "version": "2.0"}); exported as text, saved to a file the
// user picked in this run's save dialog, and imported again (the older form {"tasks": [...]} starts a scan per
// task instead).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "commands/save_path_grants.h"
#include "commands/task_bodies.h"
#include "core/json.h"
#include "core/result.h"

namespace quillmar::commands {

/// The version the document is written with.
inline constexpr std::string_view scan_file_version = "2.0";

/// The document's text, export_date being now: the tasks in list_tasks order, each with its files (an empty list
/// when they cannot be listed). Fails with the display text of list_tasks' error.
[[nodiscard]] core::Expected<std::string, std::string> build_scan_file(
    TaskBodies& tasks, std::chrono::system_clock::time_point now);

/// Writes the document to file_path and answers file_path. Only an absolute path a save dialog of this run returned
/// is written, never anything but a regular file, and always through a new file beside it renamed over it, so a
/// failed save leaves the old content. Failures: "Failed to write file: {reason}".
[[nodiscard]] core::Expected<std::string, std::string> save_scan_file(TaskBodies& tasks, const SavePathGrants& grants,
    const std::string& file_path, std::chrono::system_clock::time_point now);

/// Brings the tasks of a document back: the current form's tasks with their files through the store (unreadable
/// elements and entries skipped, refused tasks logged), or a new scan for each task of the older form. The count
/// of tasks imported or started; "Invalid scan file format: missing tasks array" when neither form's array is
/// there, "the scan file holds no scan" when its array yields no task (then nothing in the store changed).
[[nodiscard]] core::Expected<std::uint64_t, std::string> import_scan_file(
    TaskBodies& tasks, const core::Json& scan_data);

} // namespace quillmar::commands
