// One bounded read from a regular file at a given position, without ever waiting on a FIFO or a device: how the hex
// view and the preview look at files whose paths came from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// The step at which reading a window failed.
enum class FileWindowStep { Open, Seek, Read };

/// The step and the system's text ("No such file or directory (os error 2)", or "not a regular file").
struct FileWindowError {
    FileWindowStep step { FileWindowStep::Open };
    std::string message;
};

/// Opens path for reading (non-blocking, so a FIFO answers at once), refuses anything but a regular file, sets the
/// position to offset_bytes (a position beyond 2^63 - 1 fails the seek) and performs one read of at most max_bytes.
/// The bytes that read delivered: fewer at the end of the file, none at or past it; a short read is not continued.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, FileWindowError> read_file_window(
    const std::string& path, std::uint64_t offset_bytes, std::size_t max_bytes);

/// "open: ", "seek: " or "read: " followed by the message.
[[nodiscard]] std::string describe_file_window_error(const FileWindowError& error);

} // namespace quillmar::platform
