// Running the console mode as root when it was started without: the program runs itself again through pkexec, in
// the same terminal, and waits for that copy.
#pragma once

#include "core/result.h"

namespace quillmar::service {

/// Runs this program again through pkexec with "--console --elevated-console" and waits until that copy ends.
/// Success once the copy ran; the failure text when the program file cannot be found, pkexec is missing, or pkexec
/// ends with 126 (the request was refused or dismissed) or 127 (it could not authorise).
[[nodiscard]] core::Expected<void, std::string> relaunch_elevated();

} // namespace quillmar::service
