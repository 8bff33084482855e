// A thread with a name and a stack size of the caller's choice, run to its end: for work that needs a larger stack
// than the default, and a name that shows in debuggers and the process list.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace quillmar::platform {

/// Starts body on a new thread named name (cut to the system's 15 bytes) with stack_bytes of stack and waits for
/// it; the OS error when the thread cannot be made.
[[nodiscard]] core::Result<void> run_on_sized_thread(
    std::string_view name, std::size_t stack_bytes, std::function<void()> body);

} // namespace quillmar::platform
