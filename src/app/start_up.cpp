/*
 * Takes the program from entry to exit on the calling thread, in an order that matters: logging,
 * choice of transport, signal blocking, context, shell, service manager, updates, then the loop.
 * The shell, the update service and the program are locals of run_app that the hooks and callbacks
 * hold by reference. They stay alive because the function never returns: it ends the process from
 * inside.
 */
#include "app/start_up.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/bridge/bridge_shell.h"
#include "app/program.h"
#include "app/run_events.h"
#include "app/service_backend.h"
#include "app/update/update_service.h"
#include "app/window/window_shell.h"
#include "devices/drive_refusal_log.h"
#include "foundation/log_file.h"
#include "ipc/service_control.h"
#include "platform/sized_thread.h"

namespace quillmar::app {

namespace {

enum class Transport { Window, Bridge };

std::string environment_text(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one read the same, so an empty QUILLMAR_SHELL leaves the
    // choice automatic.
    return value != nullptr ? value : "";
}

// The bridge needs SIGINT and SIGTERM blocked before any thread starts, so they are taken from a descriptor.
std::optional<platform::StopSignals> block_stop_signals()
{
    auto signals = platform::StopSignals::block();
    if (!signals)
        return std::nullopt;
    return std::move(*signals);
}

[[noreturn]] void build_failure(const std::string& text)
{
    std::cerr << "error while building vesko: " << text << std::endl;
    std::exit(101);
}

} // namespace

AppContext build_context(const std::function<AppContext()>& generate)
{
    std::optional<AppContext> context;
    bool failed = false;
    // The body writes to locals of this function that are read right after the call, so this
    // relies on the call returning only once the body has finished.
    auto started = platform::run_on_sized_thread("generated context creation", context_thread_stack_bytes, [&] {
        // An exception leaving a thread's function would terminate the process without the message
        // below, so it is turned into a flag.
        try {
            context = generate();
        } catch (...) {
            failed = true;
        }
    });
    if (!started) {
        std::cerr << "unable to create thread with 8MiB stack: " << started.error().message << std::endl;
        std::exit(101);
    }
    if (failed || !context) {
        std::cerr << "the generated `Context` panicked during creation" << std::endl;
        std::exit(101);
    }
    return std::move(*context);
}

void run_app()
{
    foundation::init_logging();
    devices::log_drive_table_refusals();

    const std::string chosen = environment_text("QUILLMAR_SHELL");
    if (!chosen.empty() && chosen != "window" && chosen != "bridge")
        build_failure("QUILLMAR_SHELL is \"" + chosen + "\", not window or bridge");
    const bool may_have_display = !environment_text("DISPLAY").empty() || !environment_text("WAYLAND_DISPLAY").empty();
    std::optional<platform::StopSignals> stop_signals;
    Transport transport = Transport::Bridge;
    // With no choice made and DISPLAY=":0", the window is tried and a display that does not open
    // falls back to the bridge. An explicit "window" is tried even with both variables empty, and
    // its failure is fatal. An explicit "bridge" opens no display.
    if (chosen == "window" || (chosen.empty() && may_have_display)) {
        if (open_display())
            transport = Transport::Window;
        else if (chosen == "window")
            build_failure("no display can be opened for the window");
    }
    // A new thread inherits the signal mask of its creator, so this has to come before
    // build_context starts its thread. For the window the signals are left as they are.
    if (transport == Transport::Bridge)
        stop_signals = block_stop_signals();

    const AppContext context = build_context(generate_app_context);

    std::unique_ptr<Shell> shell;
    if (transport == Transport::Window) {
        auto made = make_window_shell(context);
        if (!made)
            build_failure(made.error());
        shell = std::move(*made);
    } else {
        auto port = bridge_port_from_environment();
        if (!port)
            build_failure(port.error());
        BridgeOptions options { *port, std::move(stop_signals), [](const std::string& url) {
                                   std::cout << "Quillmar is running: open " << url << " in a browser" << std::endl;
                               } };
        auto made = make_bridge_shell(context, std::move(options));
        if (!made)
            build_failure(made.error());
        shell = std::move(*made);
    }

    ipc::set_service_manager(choose_service_manager());
    // Made before the program, which is handed a reference to it. The callback refers to the shell
    // variable itself, so the shell must be in place before an exit can be requested.
    UpdateService updates(program_update_settings([&shell] { shell->request_exit(0); }));
    // Empty until the setup hook runs, since the program needs the task manager made there. The
    // call handler uses it without a check and so depends on the shell running setup before it
    // delivers a call.
    std::unique_ptr<Program> program;
    ShellHooks hooks {
        .setup =
            [&] {
                auto manager = setup_app(program_setup_steps(shell->events()));
                program = std::make_unique<Program>(std::move(manager), shell->dialogs(), updates);
            },
        .on_run_event = [](RunEvent event) { on_run_event(event, program_exit_steps()); },
        .handle_call = [&](commands::Call call) { program->handle_call(std::move(call)); },
    };
    // Blocks until the loop ends; the exit steps have their turn inside it, through the run-event
    // hook.
    const int code = shell->run(std::move(hooks));
    // Threads of running commands may still hold the program's parts: the process ends here, without unwinding.
    std::cout.flush();
    std::exit(code);
}

} // namespace quillmar::app
