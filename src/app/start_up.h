// The desktop program from its entry to its end: the logger, the transport (the window when a display can be
// opened, else the browser bridge; QUILLMAR_SHELL=window|bridge chooses), the context built on a thread of its own,
// the service back-end, the update service, then the shell's loop with the setup hook and the run-event handler.
#pragma once

#include <functional>

#include "app/app_context.h"

namespace quillmar::app {

/// The context-creation thread: 8 MiB of stack, named "generated context creation" (cut to 15 bytes).
inline constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;

/// Runs generate on the context thread and returns its context. A thread that cannot start stops the program with
/// "unable to create thread with 8MiB stack: …"; a generate that fails stops it with "the generated `Context`
/// panicked during creation"; both exit with 101.
[[nodiscard]] AppContext build_context(const std::function<AppContext()>& generate);

/// Runs the program; ends the process with the loop's exit code (or 101 for a start-up failure).
[[noreturn]] void run_app();

} // namespace quillmar::app
