// The preview_file body: one found file of a task as the preview pane shows it, a small image, text, a hex dump or
// a message, from its readable copy or from a capped export of its deleted data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/preview_exporters.h"
#include "foundation/app_error.h"
#include "foundation/page_results.h"
#include "index/task_store.h"

namespace quillmar::commands {

/// The payload of file file_id of task task_id. The store is read under its read lock only to copy the file and
/// the task, never while anything is exported. Fails with the translated "recovery-index-busy" when the lock is
/// poisoned, TaskNotFound, FileNotFound (an id outside 1..2^32 - 1, a folder, no such node), Io when the file to
/// read cannot be opened or read, and Image when a picture cannot be shown.
[[nodiscard]] foundation::AppResult<foundation::PreviewPayload> build_file_preview(
    index::TaskStoreLock& store, const PreviewExporters& exporters, const std::string& task_id, std::int64_t file_id);

/// A payload of kind "hex" with the dump of data.
[[nodiscard]] foundation::PreviewPayload hex_preview(core::Bytes data);

/// The payload with the translated "preview-truncated-note" added when truncated is set or the size is above 2048:
/// after "\n\n" for hex and text, after "\n" (or alone) as the message of any other kind.
[[nodiscard]] foundation::PreviewPayload append_truncation_note(
    foundation::PreviewPayload payload, bool truncated, std::optional<std::uint64_t> size);

} // namespace quillmar::commands
