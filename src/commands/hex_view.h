// The read_file_hex command: a window of up to 4096 bytes of a file the program knows, as hex dump lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "index/task_store.h"

namespace quillmar::commands {

/// Bytes one call reads at most.
constexpr std::uint32_t hex_view_max_bytes = 4096;

/// The dump lines of at most min(length, 4096) bytes of path from offset on, each numbered with its file offset;
/// empty for length 0 or an offset at or past the end. Only a file the program knows is read (see
/// is_known_file), never waiting on a FIFO. Failures: "open: not a file this program found or exported",
/// "open: not a regular file", "open: {system text}", "seek: {system text}", "read: {system text}".
[[nodiscard]] core::Expected<std::vector<std::string>, std::string> read_file_hex(
    index::TaskStoreLock& store, const std::string& path, std::uint64_t offset, std::uint32_t length);

/// True when path is, exactly as given, the recoverable path or the shown path of a file of some task's index, or
/// lies below the program's work folder, where its exports go (links and ".." resolved first).
[[nodiscard]] bool is_known_file(index::TaskStoreLock& store, const std::string& path);

} // namespace quillmar::commands
