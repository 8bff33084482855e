// The one translation of errno values into errors, for the Linux implementations only.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::platform::linux_os {

/// An error for a failed OS call: NotFound (ENOENT, ENOTDIR, and ENXIO, ENODEV for a device that is gone),
/// AccessDenied (EACCES, EPERM, EROFS), InvalidArgument (EINVAL, EISDIR), TimedOut (ETIMEDOUT),
/// AlreadyExists (EEXIST), NoSpace (ENOSPC, EDQUOT, EFBIG), otherwise Io.
/// The message is "{what}: {strerror} (os error {errno})".
[[nodiscard]] core::Error os_error(std::string_view what, int error_number);

/// The system's text of an error number as it follows "{what}: ": "{strerror} (os error {errno})".
[[nodiscard]] std::string os_error_text(int error_number);

/// As os_error with the current errno.
[[nodiscard]] core::Error last_os_error(std::string_view what);

} // namespace quillmar::platform::linux_os
