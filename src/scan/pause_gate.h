// The pause gate every step runs between its units of work.
#pragma once

#include <string_view>

#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// While the task is paused and not cancelled, sleeps 200 ms on the context's clock and looks again; a cancelled
/// task gives Cancelled. Call it holding no lock: pause, resume and cancel take the store's lock first.
[[nodiscard]] foundation::AppResult<void> pause_gate(ScanContext& context, std::string_view task_id);

} // namespace quillmar::scan
