// One bounded read from an open regular file at a given position: how the hex view and the preview look at files
// whose paths came from outside, once such a file is opened where it was checked (FileHandle::open_regular_file
// answers a FIFO at once and refuses anything but a regular file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// The step at which reading a window failed.
enum class FileWindowStep { Seek, Read };

/// The step and the system's text ("Invalid argument (os error 22)").
struct FileWindowError {
    FileWindowStep step { FileWindowStep::Seek };
    std::string message;
};

/// Sets the position of the file open as descriptor to offset_bytes (a position beyond 2^63 - 1 fails the seek) and
/// performs one read of at most max_bytes. The bytes that read delivered: fewer at the end of the file, none at or
/// past it; a short read is not continued.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, FileWindowError> read_file_window(
    int descriptor, std::uint64_t offset_bytes, std::size_t max_bytes);

/// "seek: " or "read: " followed by the message.
[[nodiscard]] std::string describe_file_window_error(const FileWindowError& error);

} // namespace quillmar::platform
