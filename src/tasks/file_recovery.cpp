// One file of a recovery job.
#include "tasks/file_recovery.h"

#include <optional>

#include <fmt/format.h>

#include "core/debug_text.h"
#include "core/windows_path.h"
#include "foundation/log.h"
#include "i18n/localizer.h"
#include "index/path_forms.h"
#include "platform/device_paths.h"
#include "platform/file_handle.h"
#include "tasks/task_log.h"

namespace quillmar::tasks {

namespace {

std::string debug_optional(const std::optional<std::string>& text)
{
    return text ? "Some(" + core::debug_quoted(*text) + ")" : std::string("None");
}

std::string joined(const std::vector<std::string>& segments)
{
    std::string text;
    for (const std::string& segment : segments) {
        if (!text.empty())
            text += '/';
        text += segment;
    }
    return text;
}

ExportOutcome copy_failed(const core::Error& error)
{
    const i18n::FluentArg arguments[] = { { "reason", error.message } };
    return ExportOutcome::failed(i18n::translate_with_args("recovery-copy-failed", arguments));
}

// Whether the checked file is one to copy from: when the found file also has an inode reference, only while it
// holds data, as an emptied file says its data is better exported.
bool is_live_copy_source(const CheckedFile& file, bool has_inode)
{
    return !has_inode || file.size_bytes > 0;
}

std::vector<std::string> without_last(std::vector<std::string> segments)
{
    if (segments.size() < 2)
        return {};
    segments.pop_back();
    return segments;
}

ExportOutcome copy_live_file(const CheckedFile& source, OutputSlot& output)
{
    // Opened at the place checked and only while it is the file checked, so nothing read can come from outside.
    auto reader = ReadScope::open(source);
    if (!reader)
        return copy_failed(reader.error());
    const auto written = output.write_new_file([&](int copy) -> core::Result<std::uint64_t> {
        TRY_VOID(platform::narrow_permissions_to(reader->descriptor(), copy));
        const std::uint64_t copied = TRY(platform::copy_file_data(reader->descriptor(), copy));
        // Fewer bytes than the file held when it was opened is a cut copy (the file shrank meanwhile, or its file
        // system ended the copy early); more is a file that grew while it was read.
        if (copied < reader->size_bytes())
            return core::fail(core::ErrorCode::Truncated,
                fmt::format("only {} of the {} bytes of {} could be copied", copied, reader->size_bytes(),
                    source.resolved.string()));
        return copied;
    });
    if (!written) {
        if (written.error().code == core::ErrorCode::AlreadyExists)
            return write_failed_error(written.error());
        return copy_failed(written.error());
    }
    return ExportOutcome::recovered();
}

} // namespace

std::string native_path(const std::string& path)
{
    if (!core::drive_letter_of(path))
        return path;
    return platform::windows_path_to_native(path, *platform::current_drive_table()).value_or(path);
}

std::vector<std::string> output_folder_segments(const foundation::RecoveredFile& file)
{
    return without_last(index::relative_output_path(file.path));
}

FileRecovery::FileRecovery(const InodeExporters& exporters, platform::FolderHandle destination, ScannedSource& source)
    : m_source(source)
    , m_folders(std::move(destination))
    , m_exporter(exporters, m_folders.destination())
{
}

void FileRecovery::prepare_folders(const foundation::RecoveredFile& file)
{
    (void)m_folders.enter(output_folder_segments(file));
}

ExportOutcome FileRecovery::try_recover_one(const foundation::ScanTask& task, const foundation::RecoveredFile& file)
{
    const std::vector<std::string> relative = index::relative_output_path(file.path);
    const std::vector<std::string> folders = without_last(relative);
    const std::string name = plain_file_name(file.name);
    const auto folder = m_folders.enter(folders);
    if (foundation::log_enabled(foundation::LogLevel::Debug)) {
        const std::string planned = (m_folders.destination().path() / joined(folders) / name).string();
        foundation::log_debug(tasks_log_target, "file.path={}, rel={}, dest={}, out={}", file.path, joined(relative),
            m_folders.destination().path().string(), planned);
        foundation::log_debug(tasks_log_target, "try_recover_one: out={}, recoverable_path={}, inode={}", planned,
            debug_optional(file.recoverable_path), debug_optional(file.inode));
    }

    const bool has_inode = file.inode.has_value();
    std::optional<CheckedFile> live_source;
    if (file.recoverable_path) {
        auto checked = m_source.readable().check(native_path(*file.recoverable_path));
        if (!checked && checked.error().code == core::ErrorCode::OutOfRange) {
            // A path the task never scanned, as an imported scan file may name: it is not even looked at.
            const std::string refusal
                = fmt::format("recoverable path outside the scanned source: {}", *file.recoverable_path);
            foundation::log_warn(tasks_log_target, "{}", refusal);
            if (!has_inode)
                return ExportOutcome::failed(refusal);
        } else if (checked && is_live_copy_source(*checked, has_inode)) {
            live_source = std::move(*checked);
        }
    }
    if (!live_source && !has_inode)
        return ExportOutcome::failed(
            i18n::translate(file.deleted ? "recovery-missing-path" : "recovery-source-missing"));

    if (!folder)
        return live_source ? copy_failed(folder.error()) : write_failed_error(folder.error());
    OutputSlot output(**folder, name);
    if (live_source)
        return copy_live_file(*live_source, output);
    return m_exporter.try_export_deleted(task, file, *file.inode, output);
}

} // namespace quillmar::tasks
