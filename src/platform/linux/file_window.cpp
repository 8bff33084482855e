// Bounded reads of regular files with open, lseek and read.
#include "platform/file_window.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_error.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

namespace {

core::Expected<std::vector<std::uint8_t>, FileWindowError> step_failure(FileWindowStep step, int error_number)
{
    return core::failure(FileWindowError { step, linux_os::os_error_text(error_number) });
}

} // namespace

core::Expected<std::vector<std::uint8_t>, FileWindowError> read_file_window(
    const std::string& path, std::uint64_t offset_bytes, std::size_t max_bytes)
{
    // O_NONBLOCK makes the open of a FIFO without a writer return at once; for a regular file it changes nothing.
    OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.is_open())
        return step_failure(FileWindowStep::Open, errno);
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return step_failure(FileWindowStep::Open, errno);
    if (!S_ISREG(status.st_mode))
        return core::failure(FileWindowError { FileWindowStep::Open, "not a regular file" });
    if (offset_bytes != 0) {
        if (offset_bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return step_failure(FileWindowStep::Seek, EINVAL);
        if (::lseek(file.get(), static_cast<off_t>(offset_bytes), SEEK_SET) < 0)
            return step_failure(FileWindowStep::Seek, errno);
    }
    std::vector<std::uint8_t> bytes(max_bytes);
    if (max_bytes == 0)
        return bytes;
    ssize_t got = 0;
    do
        got = ::read(file.get(), bytes.data(), bytes.size());
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return step_failure(FileWindowStep::Read, errno);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

std::string describe_file_window_error(const FileWindowError& error)
{
    switch (error.step) {
    case FileWindowStep::Open:
        return "open: " + error.message;
    case FileWindowStep::Seek:
        return "seek: " + error.message;
    case FileWindowStep::Read:
        return "read: " + error.message;
    }
    return error.message;
}

} // namespace quillmar::platform
