// What a transport (the window or the browser bridge) gives the program and asks of it. The program is
// transport-neutral: it hands over its setup hook, its run-event handler and its call handler, and takes the
// transport's event sink and dialogs.
#pragma once

#include <functional>
#include <memory>

#include "app/run_events.h"
#include "commands/call.h"
#include "commands/dialog_provider.h"
#include "scan/event_sink.h"

namespace quillmar::app {

struct ShellHooks {
    /// Once, on the main thread, when the loop is ready and before any call is handled.
    std::function<void()> setup;
    /// On the main thread, for every run event.
    std::function<void(RunEvent)> on_run_event;
    /// On the main thread, one call at a time, for every call that is not the transport's own.
    std::function<void(commands::Call)> handle_call;
};

class Shell {
public:
    virtual ~Shell() = default;
    /// Events for the page, from any thread.
    [[nodiscard]] virtual std::shared_ptr<scan::EventSink> events() = 0;
    [[nodiscard]] virtual commands::DialogProvider& dialogs() = 0;
    /// Runs the loop on the calling thread, which becomes the main thread, until an exit; the exit code.
    [[nodiscard]] virtual int run(ShellHooks hooks) = 0;
    /// From any thread: the loop ends with this code, through the exit-requested and exit events.
    virtual void request_exit(int code) = 0;
};

} // namespace quillmar::app
