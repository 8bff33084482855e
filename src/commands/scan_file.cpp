// Building, saving and importing scan files.
#include "commands/scan_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/json_writer.h"
#include "core/time_format.h"
#include "foundation/log.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "platform/output_file.h"

namespace quillmar::commands {

namespace {

// Turns the task list and each task's files into one JSON document and reads such documents back.
// build_scan_file produces the text, save_scan_file checks the path before it builds that text and
// replaces the target, and import_scan_file picks one of two readers by the array the document
// holds. No state is kept here between calls: tasks are reached through TaskBodies and the chosen
// paths through SavePathGrants. On import a bad element costs only itself, so a partly readable
// document still succeeds with a smaller count.
constexpr std::string_view log_target = "vesko_lib::commands";

core::Json task_with_files(TaskBodies& tasks, const foundation::ScanTask& task)
{
    core::Json files = core::Json::array();
    // A task whose files cannot be listed is written with none; the export goes on.
    if (auto listed = tasks.snapshot_task_files(task)) {
        for (const foundation::RecoveredFile& file : *listed)
            files.push_back(foundation::recovered_file_to_value(file));
    }
    // The import relies on this shape: import_current_form takes the "task" key as the sign of a
    // wrapped element, and readable_files looks for "files" beside it.
    core::Json element = core::Json::object();
    element["files"] = std::move(files);
    element["task"] = foundation::scan_task_to_value(task);
    return element;
}

// A missing or non-array "files" gives an empty list instead of an error, so its task can still be
// imported. Of three entries with one undecodable, the other two come back in their order.
std::vector<foundation::RecoveredFile> readable_files(const core::Json& element)
{
    std::vector<foundation::RecoveredFile> files;
    if (!element.is_object())
        return files;
    const auto found = element.find("files");
    if (found == element.end() || !found->is_array())
        return files;
    for (const core::Json& entry : *found)
        if (auto file = foundation::deserialize_recovered_file(entry))
            files.push_back(std::move(*file));
    return files;
}

std::uint64_t import_current_form(TaskBodies& tasks, const core::Json& elements)
{
    std::uint64_t imported = 0;
    for (const core::Json& element : elements) {
        // A bare task is accepted as well: without a "task" key the element itself is decoded as
        // the task. Its files are looked up in the outer element either way.
        const bool wrapped = element.is_object() && element.contains("task");
        auto task = foundation::deserialize_scan_task(wrapped ? element["task"] : element);
        if (!task)
            continue;
        // Each task is stored on its own and nothing is rolled back when a later one is refused.
        // Three elements, one undecodable and one refused, give a count of 1.
        auto stored = tasks.import_scan_into_store(std::move(*task), readable_files(element));
        if (!stored) {
            foundation::log_error(
                log_target, "Failed to import task with files: {}", foundation::fmt_app_error(stored.error()));
            continue;
        }
        ++imported;
    }
    return imported;
}

// No file list is read from this form, so each task only supplies the settings for a new scan. The
// count is of scans started, whatever becomes of them later.
std::uint64_t import_older_form(TaskBodies& tasks, const core::Json& elements)
{
    std::uint64_t started = 0;
    for (const core::Json& element : elements) {
        auto task = foundation::deserialize_scan_task(element);
        if (!task)
            continue;
        foundation::StartScanRequest request;
        request.name = task->name;
        request.mode = task->mode;
        request.source_type = task->source_type;
        request.source = task->source;
        // Fixed here rather than read from the document, so an imported file cannot switch it on.
        request.allow_system = false;
        auto id = tasks.start_scan(std::move(request));
        if (!id) {
            foundation::log_error(log_target, "Failed to import task: {}", foundation::fmt_app_error(id.error()));
            continue;
        }
        ++started;
    }
    return started;
}

const core::Json* array_member(const core::Json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    // The pointer leads into value and is good only while that document lives unchanged. A key
    // holding something other than an array counts as absent, which lets import_scan_file go on to
    // the older form.
    return found != value.end() && found->is_array() ? &*found : nullptr;
}

std::string write_failure(std::string_view reason)
{
    return "Failed to write file: " + std::string(reason);
}

} // namespace

core::Expected<std::string, std::string> build_scan_file(TaskBodies& tasks, std::chrono::system_clock::time_point now)
{
    // Without the task list there is nothing to write, so this failure ends the build, unlike a
    // failed file listing of a single task.
    auto listed = tasks.list_tasks();
    if (!listed)
        return core::failure(foundation::fmt_app_error(listed.error()));
    core::Json elements = core::Json::array();
    for (const foundation::ScanTask& task : *listed)
        elements.push_back(task_with_files(tasks, task));
    core::Json document = core::Json::object();
    document["export_date"] = core::format_rfc3339_utc(now);
    document["tasks_with_files"] = std::move(elements);
    document["version"] = std::string(scan_file_version);
    std::string text;
    core::JsonWriter(text, core::JsonWriter::Style::Indented).value(document);
    return text;
}

core::Expected<std::string, std::string> save_scan_file(TaskBodies& tasks, const SavePathGrants& grants,
    const std::string& file_path, std::chrono::system_clock::time_point now)
{
    // Compared as exact text, so another spelling of a chosen path is refused. It comes first,
    // before the file system is touched.
    if (!grants.is_granted(file_path))
        return core::failure(write_failure("the path was not chosen in the save dialog"));
    // A name typed without its folder would land wherever the program happens to run, where no one looks.
    if (!std::filesystem::path(file_path).is_absolute())
        return core::failure(write_failure("the path must be a full path, beginning with /"));
    std::error_code error;
    // The error_code overload reports trouble without throwing. A path that does not exist yet
    // passes the check below, because exists is false for it.
    const auto status = std::filesystem::status(file_path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return core::failure(write_failure("not a regular file"));
    // The whole text is ready before the target is touched, so a failed listing leaves an existing
    // file alone. That error is returned as it is, without the "Failed to write file" prefix.
    const std::string text = TRY(build_scan_file(tasks, now));
    if (auto written = platform::replace_file_contents(file_path, text); !written)
        return core::failure(write_failure(written.error().message));
    return file_path;
}

core::Expected<std::uint64_t, std::string> import_scan_file(TaskBodies& tasks, const core::Json& scan_data)
{
    // A document with both arrays is read by its current form only; the version is never looked at.
    const core::Json* current = array_member(scan_data, "tasks_with_files");
    const core::Json* older = current ? nullptr : array_member(scan_data, "tasks");
    if (!current && !older)
        return core::failure(std::string("Invalid scan file format: missing tasks array"));
    const std::uint64_t imported = current ? import_current_form(tasks, *current) : import_older_form(tasks, *older);
    // Nothing was brought back, and a success would say the file was loaded.
    if (imported == 0)
        return core::failure(std::string("the scan file holds no scan"));
    return imported;
}

} // namespace quillmar::commands
