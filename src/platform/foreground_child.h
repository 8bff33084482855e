// A child process that runs in this process's own terminal: its standard streams and process group are this
// process's, so it can ask the user something (a password) and a Ctrl-C reaches it too. The caller waits for it.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/child_process.h"

namespace quillmar::platform {

/// Runs program (a path, or a bare name looked up along PATH) with the arguments and waits until it ends. Signals
/// this process blocks or ignores are delivered to the child as usual. NotFound when the program does not exist,
/// the OS error otherwise.
[[nodiscard]] core::Result<ChildExit> run_in_foreground(
    const std::string& program, const std::vector<std::string>& arguments);

} // namespace quillmar::platform
