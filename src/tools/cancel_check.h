// How a long tool run learns that its task was cancelled: a question it asks while it waits.
#pragma once

#include <functional>

namespace quillmar::tools {

/// Answers true once the work should stop. The scan's control hands in its task's cancel flag; an empty check
/// never asks to stop. Called only on the thread that runs the tool.
using CancelCheck = std::function<bool()>;

/// True when check is set and answers true.
[[nodiscard]] inline bool is_cancel_requested(const CancelCheck& check)
{
    return check && check();
}

} // namespace quillmar::tools
