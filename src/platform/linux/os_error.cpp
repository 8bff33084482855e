// The one translation of errno values into errors.
#include "platform/linux/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/os_error_number.h"

namespace quillmar::platform::linux_os {

// Maps an errno value to an error code and adds the system's text for it; a value not listed
// becomes Io. os_error puts the caller's description in front, while os_error_of_number gives the
// text alone. For example, os_error("open folder /a", 2) gives NotFound with "open folder /a: No
// such file or directory (os error 2)".
static core::ErrorCode code_of(int error_number)
{
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return core::ErrorCode::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return core::ErrorCode::AccessDenied;
    case EINVAL:
    case EISDIR:
        return core::ErrorCode::InvalidArgument;
    case ETIMEDOUT:
        return core::ErrorCode::TimedOut;
    case EEXIST:
        return core::ErrorCode::AlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return core::ErrorCode::NoSpace;
    default:
        return core::ErrorCode::Io;
    }
}

std::string os_error_text(int error_number)
{
    char buffer[256];
    // strerror_r in its GNU form returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

core::Error os_error(std::string_view what, int error_number)
{
    return core::Error { code_of(error_number), fmt::format("{}: {}", what, os_error_text(error_number)) };
}

// errno is read only inside this call, so call it before any cleanup, such as close, that may
// change errno.
core::Error last_os_error(std::string_view what)
{
    return os_error(what, errno);
}

} // namespace quillmar::platform::linux_os

namespace quillmar::platform {

core::Error os_error_of_number(int error_number)
{
    return core::Error { linux_os::code_of(error_number), linux_os::os_error_text(error_number) };
}

} // namespace quillmar::platform
