// The read_file_hex command: a window of up to 4096 bytes of a file the program knows, as hex dump lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "index/task_store.h"
#include "platform/file_handle.h"

namespace quillmar::commands {

/// Bytes one call reads at most.
constexpr std::uint32_t hex_view_max_bytes = 4096;

/// The dump lines of at most min(length, 4096) bytes of path from offset on, each numbered with its file offset;
/// empty for length 0 or an offset at or past the end. Only a file the program knows is read (see
/// open_known_file), never waiting on a FIFO. Failures: "open: not a file this program found or exported",
/// "open: not a regular file", "open: {reason}", "seek: {system text}", "read: {system text}".
[[nodiscard]] core::Expected<std::vector<std::string>, std::string> read_file_hex(
    index::TaskStoreLock& store, const std::string& path, std::uint64_t offset, std::uint32_t length);

/// The regular file at path, opened, when the program may show it: path is, exactly as given, the recoverable path
/// or the shown path of a file of some task's index and that task may read it (tasks::ScannedSource, the question
/// recovery and the preview ask), or it lies below the program's work folder, where its exports go. When nothing
/// indexes path exactly, a path holding U+FFFD also names the file whose recoverable path holds bytes that are no
/// UTF-8 and reads as path once each is replaced (the only form answers carry it in), and that file's own bytes are
/// opened; Unsupported when it so names more than one. Links and ".." are resolved first and the file opened is the
/// file checked (tasks::ReadScope). OutOfRange when neither holds; otherwise the errors of tasks::ReadScope.
[[nodiscard]] core::Result<platform::FileHandle> open_known_file(index::TaskStoreLock& store, const std::string& path);

} // namespace quillmar::commands
