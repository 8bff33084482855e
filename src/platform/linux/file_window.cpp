// Bounded reads of open regular files with lseek and read.
#include "platform/file_window.h"

#include <cerrno>
#include <limits>

#include <unistd.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace {

// Reads one window of an open file by seeking and then reading, and hands back the bytes or the
// step that failed with its error text. The descriptor's own position is moved, so callers sharing
// it see the change.
core::Expected<std::vector<std::uint8_t>, FileWindowError> step_failure(FileWindowStep step, int error_number)
{
    return core::failure(FileWindowError { step, linux_os::os_error_text(error_number) });
}

} // namespace

core::Expected<std::vector<std::uint8_t>, FileWindowError> read_file_window(
    int descriptor, std::uint64_t offset_bytes, std::size_t max_bytes)
{
    // Set even for offset 0: the descriptor may have been read from before.
    if (offset_bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return step_failure(FileWindowStep::Seek, EINVAL);
    if (::lseek(descriptor, static_cast<off_t>(offset_bytes), SEEK_SET) < 0)
        return step_failure(FileWindowStep::Seek, errno);
    std::vector<std::uint8_t> bytes(max_bytes);
    // Comes after the seek, so an empty window still reports a descriptor that cannot seek.
    if (max_bytes == 0)
        return bytes;
    ssize_t got = 0;
    // Only an interrupted read is repeated; a short one is accepted. Asking for 4096 bytes at
    // offset 90 of a 100-byte file gives 10, and at its end none.
    do
        got = ::read(descriptor, bytes.data(), bytes.size());
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return step_failure(FileWindowStep::Read, errno);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

std::string describe_file_window_error(const FileWindowError& error)
{
    switch (error.step) {
    case FileWindowStep::Seek:
        return "seek: " + error.message;
    case FileWindowStep::Read:
        return "read: " + error.message;
    }
    return error.message;
}

} // namespace quillmar::platform
