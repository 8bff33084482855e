// The pause gate.
#include "scan/pause_gate.h"

#include <chrono>

namespace quillmar::scan {

// Blocks the calling step while its task is paused; the loop tests for cancel too, so cancelling a
// paused task ends the wait after the current sleep.
foundation::AppResult<void> pause_gate(ScanContext& context, std::string_view task_id)
{
    constexpr auto pause_poll = std::chrono::milliseconds(200);
    while (context.control.is_paused(task_id) && !context.control.is_cancelled(task_id))
        context.clock.sleep_for(pause_poll);
    if (context.control.is_cancelled(task_id))
        return core::failure(foundation::AppError::cancelled());
    return {};
}

} // namespace quillmar::scan
