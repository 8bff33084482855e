// The error of an operating-system error number, for texts that carry one as "(os error N)".
#pragma once

#include "core/result.h"

namespace quillmar::platform {

/// The error a failed OS call with the error number gives in this system: of its kind (NoSpace for a place without
/// room: full, over quota, or the file too large for it; AccessDenied for a refusal or a read-only place; NotFound,
/// InvalidArgument, TimedOut, AlreadyExists; Io for any other number), with the system's text
/// "{strerror} (os error {number})". For a number another process of this system reported in such a text.
[[nodiscard]] core::Error os_error_of_number(int error_number);

} // namespace quillmar::platform
