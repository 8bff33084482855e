// The preview of one found file: look-up, live copy or export, the path read, and the payload by kind.
#include "commands/file_preview.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "commands/hex_dump.h"
#include "commands/preview_export.h"
#include "commands/preview_folder.h"
#include "commands/preview_image.h"
#include "commands/preview_rules.h"
#include "core/utf16.h"
#include "devices/scan_source.h"
#include "foundation/log.h"
#include "i18n/localizer.h"
#include "index/folder_pages.h"
#include "index/path_forms.h"
#include "platform/file_handle.h"
#include "platform/file_window.h"
#include "tasks/file_recovery.h"
#include "tasks/scanned_source.h"
#include "tasks/task_manager.h"

namespace quillmar::commands {

namespace fs = std::filesystem;
using foundation::AppError;
using foundation::AppResult;
using foundation::PreviewPayload;
using foundation::RecoveredFile;

namespace {

constexpr std::string_view preview_log_target = "vesko_lib::service::preview";
constexpr std::size_t archive_hex_bytes = 512;
constexpr std::int64_t largest_file_id = 0xFFFFFFFF;

// What the look-up copies out of the store before anything slow happens.
struct PreviewSubject {
    RecoveredFile file;
    foundation::ScanTask task;
};

AppResult<PreviewSubject> look_up(index::TaskStoreLock& store, const std::string& task_id, std::int64_t file_id)
{
    auto guard = store.read();
    if (!guard)
        return core::failure(tasks::index_busy_error());
    const index::TaskIndex* task_index = TRY((*guard)->find_task_index(task_id));
    if (file_id < 1 || file_id > largest_file_id)
        return core::failure(AppError::file_not_found(file_id));
    auto file = index::recovered_file_of_node(*task_index, task_id, static_cast<std::uint32_t>(file_id));
    if (!file)
        return core::failure(AppError::file_not_found(file_id));
    auto task = TRY((*guard)->find_task(task_id));
    return PreviewSubject { std::move(*file), std::move(task) };
}

// An existing entry that is neither a folder nor a link.
bool names_file(const std::string& path)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

// A readable copy: the recoverable path names a file (not a link) that the task may read (what recovery would copy
// from) and, for a file that also has an inode reference, is not empty (an empty live file of a deleted entry is
// exported from its data instead).
std::optional<tasks::CheckedFile> live_copy(const RecoveredFile& file, tasks::ReadScope& readable)
{
    if (!file.recoverable_path)
        return std::nullopt;
    const std::string path = tasks::native_path(*file.recoverable_path);
    if (!names_file(path))
        return std::nullopt;
    auto checked = readable.check(path);
    if (!checked) {
        if (checked.error().code == core::ErrorCode::OutOfRange)
            foundation::log_warn(preview_log_target, "recoverable path outside the scanned source: {}", path);
        return std::nullopt;
    }
    if (file.inode && checked->size_bytes == 0)
        return std::nullopt;
    return std::move(*checked);
}

std::string last_component(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string display_name_of(const RecoveredFile& file)
{
    std::string last = last_component(file.path);
    if (!last.empty() && core::is_valid_utf8(last))
        return last;
    return file.name;
}

std::optional<char> drive_letter_for(const RecoveredFile& file, const foundation::ScanTask& task)
{
    if (auto letter = devices::drive_letter_of_path_canonical(task.source))
        return letter;
    return index::drive_letter_of_tree_path(file.path);
}

std::string decimal(std::uint64_t number)
{
    return std::to_string(number);
}

PreviewPayload message_payload(std::string message)
{
    PreviewPayload payload;
    payload.kind = "message";
    payload.message = std::move(message);
    return payload;
}

PreviewPayload deleted_unavailable(const RecoveredFile& file)
{
    const std::string size_line = file.size >= 1
        ? i18n::translate_with_args("preview-indexed-size",
            std::vector<i18n::FluentArg> { { "size", decimal(static_cast<std::uint64_t>(file.size)) } })
        : i18n::translate("preview-size-unknown");
    const std::string hint
        = i18n::translate(is_archive_file(file.category, file.name) ? "preview-hint-archive" : "preview-hint-generic");
    return message_payload(i18n::translate_with_args("preview-deleted-unavailable",
        std::vector<i18n::FluentArg> { { "filename", file.name }, { "sizeLine", size_line }, { "hint", hint } }));
}

// A file the preview reads: the path that names it (its name and extension count) and the file opened.
struct OpenedFile {
    std::string path;
    platform::FileHandle handle;
};

AppResult<std::vector<std::uint8_t>> read_file_head(const OpenedFile& opened)
{
    auto head = platform::read_file_window(opened.handle.descriptor(), 0, preview_byte_cap);
    if (!head)
        return core::failure(
            AppError::io(foundation::IoError { core::ErrorCode::Io, std::nullopt, head.error().message }));
    return std::move(*head);
}

// What step 5 found out about the file it reads.
struct ReadFacts {
    std::optional<std::uint64_t> size; ///< indexed size when recorded, else the length on disk
    bool truncated { false };
    bool small { false }; ///< 1 to 2048 bytes on disk
};

ReadFacts facts_of(const RecoveredFile& file, const OpenedFile& opened)
{
    ReadFacts facts;
    const std::uint64_t on_disk = opened.handle.size_bytes();
    facts.size = file.size >= 1 ? static_cast<std::uint64_t>(file.size) : on_disk;
    facts.truncated = *facts.size > preview_byte_cap;
    facts.small = on_disk >= 1 && on_disk <= preview_byte_cap;
    return facts;
}

AppResult<PreviewPayload> archive_payload(const OpenedFile& opened, const ReadFacts& facts)
{
    const std::vector<std::uint8_t> data = TRY(read_file_head(opened));
    std::string name = last_component(opened.path);
    if (name.empty() || !core::is_valid_utf8(name))
        name = i18n::translate("preview-archive-name-fallback");
    const ArchiveFormat format = archive_format(data);
    const std::string format_text = format.name.empty() ? i18n::translate(format.key) : std::string(format.name);
    std::string size_hint;
    if (facts.size && *facts.size != 0)
        size_hint = i18n::translate_with_args(
            "preview-archive-size-hint", std::vector<i18n::FluentArg> { { "size", decimal(*facts.size) } });
    const std::string truncation_hint = facts.truncated ? "\n\n" + i18n::translate("preview-truncated-note") : "";
    const core::Bytes header = core::Bytes(data).first(std::min(data.size(), archive_hex_bytes));
    return message_payload(i18n::translate_with_args("preview-archive-body",
        std::vector<i18n::FluentArg> { { "name", name }, { "format", format_text }, { "sizeHint", size_hint },
            { "truncHint", truncation_hint }, { "hex", format_hex_dump(header) } }));
}

PreviewPayload text_payload(core::Bytes data)
{
    PreviewPayload payload;
    payload.kind = "text";
    payload.text = core::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return payload;
}

PreviewPayload text_or_hex(core::Bytes data)
{
    if (starts_with_picture_header(data))
        return hex_preview(data);
    return looks_like_text(data) ? text_payload(data) : hex_preview(data);
}

AppResult<PreviewPayload> image_payload(const OpenedFile& opened, const ReadFacts& facts)
{
    const std::vector<std::uint8_t> data = TRY(read_file_head(opened));
    if (!facts.small) {
        // Larger pictures are only shown through their first bytes, always with the note.
        PreviewPayload payload = data.empty() ? text_payload(data) : text_or_hex(data);
        return append_truncation_note(std::move(payload), true, facts.size);
    }
    auto image = render_preview_image(data);
    // Of a picture larger than the cap only its first bytes were read (a deleted one is exported no further), and
    // those seldom decode: it is shown through them, as a larger picture on disk is.
    if (!image && facts.truncated)
        return append_truncation_note(text_or_hex(data), true, facts.size);
    if (!image)
        return core::failure(AppError::image(foundation::ImageError { image.error() }));
    PreviewPayload payload;
    payload.kind = "image";
    // The data is PNG whatever the index calls the file; the page puts mime into a data URL.
    payload.mime = "image/png";
    payload.data_base64 = std::move(*image);
    return append_truncation_note(std::move(payload), facts.truncated, facts.size);
}

AppResult<PreviewPayload> text_or_hex_payload(
    const RecoveredFile& file, const OpenedFile& opened, const ReadFacts& facts)
{
    const std::vector<std::uint8_t> data = TRY(read_file_head(opened));
    const bool text_mime = file.mime_type && file.mime_type->starts_with("text/");
    PreviewPayload payload
        = text_mime || has_text_extension(opened.path) || data.empty() ? text_payload(data) : text_or_hex(data);
    return append_truncation_note(std::move(payload), facts.truncated, facts.size);
}

AppResult<PreviewPayload> payload_of(const RecoveredFile& file, const OpenedFile& opened)
{
    const ReadFacts facts = facts_of(file, opened);
    if (is_archive_file(file.category, opened.path))
        return archive_payload(opened, facts);
    if (file.category == "image" || (file.mime_type && file.mime_type->starts_with("image/")))
        return image_payload(opened, facts);
    return text_or_hex_payload(file, opened, facts);
}

// An exported copy, and the folder that holds it until it has been read.
struct ExportedCopy {
    std::optional<PreviewExportFolder> folder;
    std::optional<fs::path> path;
};

// A deleted file without a readable copy, exported by its inode reference from the volume of its drive letter (the
// task's source, else its tree path); nothing without a letter, an inode or a folder to export into.
ExportedCopy export_deleted_copy(
    const PreviewSubject& subject, const std::string& task_id, const PreviewExporters& exporters)
{
    const RecoveredFile& file = subject.file;
    const auto letter = drive_letter_for(file, subject.task);
    if (!letter || !file.inode)
        return {};
    ExportedCopy copy { PreviewExportFolder::create(task_id, *letter), std::nullopt };
    if (!copy.folder)
        return copy;
    const bool archive = is_archive_file(file.category, file.name);
    PreviewExportRequest request;
    request.letter = *letter;
    request.inode = *file.inode;
    request.capped_ntfs_route = archive || copy.folder->is_memory_backed();
    const bool small_known_size = file.size >= 1 && static_cast<std::uint64_t>(file.size) < preview_byte_cap;
    request.byte_limit = !archive && small_known_size ? static_cast<std::uint64_t>(file.size) : preview_byte_cap;
    request.display_name = display_name_of(file);
    copy.path = export_for_preview(request, copy.folder->path(), exporters);
    return copy;
}

// The exported copy while it still names a file; else the live copy; else the recoverable path while it names a
// file, else the file's path, each only when the task may read it.
core::Result<OpenedFile> open_to_read(const RecoveredFile& file, const std::optional<tasks::CheckedFile>& live,
    const std::optional<fs::path>& exported, tasks::ReadScope& readable)
{
    if (exported && names_file(exported->string())) {
        auto handle = TRY(platform::FileHandle::open_regular_file(exported->string()));
        return OpenedFile { exported->string(), std::move(handle) };
    }
    if (live) {
        auto handle = TRY(tasks::ReadScope::open(*live));
        return OpenedFile { *file.recoverable_path, std::move(handle) };
    }
    const bool recoverable_names_file = file.recoverable_path && names_file(tasks::native_path(*file.recoverable_path));
    const std::string& path = recoverable_names_file ? *file.recoverable_path : file.path;
    auto handle = TRY(readable.open_inside(tasks::native_path(path)));
    return OpenedFile { path, std::move(handle) };
}

// Why nothing could be opened, as the page is told: a path that names nothing, or nothing the task may read, is a
// message; something else than a regular file and a failed open are Io.
AppResult<PreviewPayload> unreadable(const RecoveredFile& file, const core::Error& error)
{
    switch (error.code) {
    case core::ErrorCode::NotFound:
    case core::ErrorCode::OutOfRange:
        if (file.deleted)
            return message_payload(i18n::translate_with_args(
                "file-preview-unavailable", std::vector<i18n::FluentArg> { { "filename", file.name } }));
        return message_payload(i18n::translate("preview-path-missing"));
    case core::ErrorCode::InvalidArgument:
        return core::failure(
            AppError::io(foundation::IoError { core::ErrorCode::Io, std::nullopt, "not a regular file" }));
    default:
        return core::failure(AppError::io(foundation::IoError { error.code, std::nullopt, error.message }));
    }
}

} // namespace

PreviewPayload hex_preview(core::Bytes data)
{
    PreviewPayload payload;
    payload.kind = "hex";
    payload.hex = format_hex_dump(data);
    return payload;
}

PreviewPayload append_truncation_note(PreviewPayload payload, bool truncated, std::optional<std::uint64_t> size)
{
    if (!truncated && !(size && *size > preview_byte_cap))
        return payload;
    const std::string note = i18n::translate("preview-truncated-note");
    if (payload.kind == "hex") {
        payload.hex = payload.hex.value_or("") + "\n\n" + note;
        return payload;
    }
    if (payload.kind == "text") {
        payload.text = payload.text.value_or("") + "\n\n" + note;
        return payload;
    }
    payload.message = payload.message ? *payload.message + "\n" + note : note;
    return payload;
}

AppResult<PreviewPayload> build_file_preview(
    index::TaskStoreLock& store, const PreviewExporters& exporters, const std::string& task_id, std::int64_t file_id)
{
    const PreviewSubject subject = TRY(look_up(store, task_id, file_id));
    const RecoveredFile& file = subject.file;
    // The preview reads what recovery would copy and nothing else.
    tasks::ScannedSource source = tasks::ScannedSource::of(subject.task, std::span(&file, 1));
    const std::optional<tasks::CheckedFile> live = live_copy(file, source.readable());
    const bool needs_export = !live && file.deleted;
    const ExportedCopy exported = needs_export ? export_deleted_copy(subject, task_id, exporters) : ExportedCopy {};
    if (needs_export && !exported.path)
        return deleted_unavailable(file);

    auto opened = open_to_read(file, live, exported.path, source.readable());
    if (!opened)
        return unreadable(file, opened.error());
    return payload_of(file, *opened);
}

} // namespace quillmar::commands
