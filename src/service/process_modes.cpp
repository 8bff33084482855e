// Choosing the mode, and running the server in each.
#include "service/process_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "devices/drive_refusal_log.h"
#include "foundation/log.h"
#include "foundation/log_file.h"
#include "platform/memory_release.h"
#include "platform/process_info.h"
#include "platform/service_notify.h"
#include "platform/stop_signals.h"
#include "platform/wakeup.h"
#include "service/elevation.h"
#include "service/server.h"
#include "tools/child_registry.h"

namespace quillmar::service {

namespace {

constexpr std::string_view log_target = "QuillmarService";

template <typename... Args> void say(fmt::format_string<Args...> format, Args&&... args)
{
    fmt::print(stdout, format, std::forward<Args>(args)...);
    std::fflush(stdout);
}

bool has_flag(const std::vector<std::string>& arguments, std::string_view flag)
{
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// Serves until a stop signal arrives (or forever without a signal descriptor), then lets the server finish its
// running requests; false when some still ran when the grace period ended.
[[nodiscard]] bool serve_until_stopped(ServiceServer& server, const std::optional<platform::StopSignals>& signals)
{
    std::optional<platform::Wakeup> finished;
    std::thread watch;
    if (signals) {
        if (auto wakeup = platform::Wakeup::create()) {
            finished = std::move(*wakeup);
            watch = std::thread([&] {
                const auto signal = signals->wait(finished->descriptor());
                if (signal && *signal) {
                    foundation::log_info(log_target, "QuillmarService stop requested (signal {})", **signal);
                    server.request_stop();
                }
            });
        }
    }
    const bool all_finished = server.run();
    if (finished)
        finished->signal();
    if (watch.joinable())
        watch.join();
    return all_finished;
}

// Requests still running after the grace period are given up: their children (an icat) are ended and the process
// ends at once, as its connection threads must not outlive what the static destructors take down.
void give_up_remaining_requests(bool all_finished)
{
    if (all_finished)
        return;
    tools::kill_all_children();
    std::fflush(stdout);
    std::quick_exit(0);
}

void run_console_mode(bool elevated_flag, const std::optional<platform::StopSignals>& signals)
{
    if (!elevated_flag && !platform::process_is_elevated()) {
        say("{} needs administrator for raw volume access.\n", service_display_name);
        say("Requesting elevation (UAC)\u2026\n");
        const auto relaunched = relaunch_elevated();
        if (relaunched)
            return;
        say("UAC elevation failed: {}\n", relaunched.error());
    }
    foundation::init_logging();
    devices::log_drive_table_refusals();
    const bool elevated = platform::process_is_elevated();
    foundation::log_info(log_target, "QuillmarService IPC listening (console mode, elevated={})", elevated);
    const ServiceSettings settings = service_settings_from_environment();
    say("{} is running (elevated={}). Keep this window open while using the app.\n", service_display_name, elevated);
    say("Pipe: {}\n", settings.socket_path);
    auto server = ServiceServer::start(settings);
    if (!server) {
        say("{} stopped: {}\n", service_display_name, server.error().message);
        return;
    }
    give_up_remaining_requests(serve_until_stopped(**server, signals));
}

void run_service_mode(
    std::optional<platform::OwnedDescriptor> passed_socket, const std::optional<platform::StopSignals>& signals)
{
    foundation::init_logging();
    devices::log_drive_table_refusals();
    foundation::log_info(log_target, "QuillmarService SCM worker running");
    auto server = ServiceServer::start(service_settings_from_environment(), std::move(passed_socket));
    if (!server) {
        foundation::log_error(log_target, "QuillmarService cannot serve: {}", server.error().message);
        return;
    }
    if (auto ready = platform::notify_service_manager("READY=1"); !ready)
        foundation::log_warn(log_target, "QuillmarService could not report READY: {}", ready.error().message);
    const bool all_finished = serve_until_stopped(**server, signals);
    if (auto stopping = platform::notify_service_manager("STOPPING=1"); !stopping)
        foundation::log_warn(log_target, "QuillmarService could not report STOPPING: {}", stopping.error().message);
    give_up_remaining_requests(all_finished);
}

} // namespace

int service_entry(const std::vector<std::string>& arguments)
{
    // Requests are short and each runs on a thread of its own; two arenas keep the memory of a burst from staying.
    platform::limit_allocator_arenas(2);
    // Before any thread starts, so that every thread leaves the stop signals to the descriptor.
    std::optional<platform::StopSignals> signals;
    if (auto blocked = platform::StopSignals::block())
        signals = std::move(*blocked);

    if (has_flag(arguments, elevated_console_flag)) {
        run_console_mode(true, signals);
        return 0;
    }
    if (has_flag(arguments, console_flag)) {
        run_console_mode(false, signals);
        return 0;
    }
    if (platform::started_by_service_manager()) {
        run_service_mode(platform::take_activation_socket(), signals);
        return 0;
    }
    say("Not started as Windows Service ({}); running IPC server in console mode.\n",
        "the service manager did not start this process: neither INVOCATION_ID nor LISTEN_FDS is set");
    run_console_mode(false, signals);
    return 0;
}

} // namespace quillmar::service
