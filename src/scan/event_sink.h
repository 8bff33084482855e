// The way scans and jobs reach the page: an event name and its JSON payload, handed to whatever shows the page.
#pragma once

#include <string_view>

#include "core/json.h"

namespace quillmar::scan {

/// Delivers events to the page ("task-status", "scan-progress", ...). The window and the browser bridge implement
/// it; delivery failures are the implementation's to log, never the sender's to handle. Called from any thread,
/// possibly from several at once.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit_event(std::string_view name, const core::Json& payload) = 0;
};

} // namespace quillmar::scan
