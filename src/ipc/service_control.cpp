// Starting, waiting for, registering with and releasing the privileged service.
#include "ipc/service_control.h"

#include <algorithm>
#include <thread>

#include "core/json_writer.h"
#include "foundation/log.h"
#include "ipc/service_endpoint.h"
#include "ipc/service_status.h"
#include "ipc/ui_client_registry.h"
#include "platform/process_info.h"

namespace quillmar::ipc {

using std::chrono::milliseconds;

static constexpr std::string_view log_target = "vesko_lib::ipc::ensure";
static constexpr milliseconds readiness_status_timeout { 150 };
static constexpr milliseconds readiness_pause { 200 };
// Together with the two times above this bounds the wait: 15 pauses of 200 ms are 3 s, and up to
// 15 status requests of 150 ms add 2.25 s.
static constexpr int readiness_attempts = 15;
static constexpr milliseconds stop_poll_pause { 150 };
// 10 pauses of 150 ms hold up the program's exit for about 1.5 s at most, besides the time the
// state queries take.
static constexpr int stop_poll_attempts = 10;

std::string serialize_service_availability(const ServiceAvailability& availability)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    out.bool_field("available", availability.available);
    out.bool_field("elevated", availability.elevated);
    out.bool_field("started", availability.started);
    out.string_field("message", availability.message);
    out.end_object();
    return text;
}

// The shared answer for a missing manager, a service that is not installed and a refused start. It
// reports started as false, since no start was accepted.
static ServiceAvailability not_running()
{
    return ServiceAvailability { false, false, false, std::string(availability_not_running) };
}

ServiceController::ServiceController(Parts parts)
    : m_parts(std::move(parts))
{
}

// Hands out a copy of the pointer, so a caller keeps its manager alive while set_manager replaces
// it, and the lock is not held during the manager's calls.
std::shared_ptr<ServiceManager> ServiceController::manager() const
{
    std::lock_guard lock(m_manager_mutex);
    return m_parts.manager;
}

// The manager is the one part that changes after construction, which is why it alone is read and
// written under the mutex.
void ServiceController::set_manager(std::shared_ptr<ServiceManager> manager)
{
    std::lock_guard lock(m_manager_mutex);
    m_parts.manager = std::move(manager);
}

ServiceAvailability ServiceController::ensure_service_running()
{
    // Refusing here keeps a late caller from starting the service again after
    // release_service_on_exit has begun to let it go.
    if (app_exiting())
        return ServiceAvailability { false, false, false, std::string(availability_app_exiting) };

    // Without this the request below could be answered from an earlier result instead of by the
    // service as it is now.
    m_parts.clear_status_cache();
    if (const auto status = m_parts.query_status(readiness_status_timeout)) {
        register_ui_client();
        return ServiceAvailability { true, status->elevated, false, std::string(availability_running) };
    }

    const auto service_manager = manager();
    if (!service_manager || !service_manager->service_installed())
        return not_running();
    // A service that is up or coming up but did not answer yet is only waited for, and the answer
    // then says it was not started here. An unknown state (no value) equals neither and leads to a
    // start.
    const auto state = service_manager->query_state();
    if (state == ServiceState::Running || state == ServiceState::StartPending)
        return wait_for_service_ready(false);
    if (!service_manager->start())
        return not_running();
    return wait_for_service_ready(true);
}

// Pauses before each request, as ensure_service_running has just made one that failed. The exit
// flag is looked at once per round, so an exit ends the wait after the current round. When the
// rounds run out, started still tells whether a start had been requested, and it selects the
// message.
ServiceAvailability ServiceController::wait_for_service_ready(bool started)
{
    for (int attempt = 0; attempt < readiness_attempts && !app_exiting(); ++attempt) {
        m_parts.sleep(readiness_pause);
        m_parts.clear_status_cache();
        if (const auto status = m_parts.query_status(readiness_status_timeout)) {
            register_ui_client();
            return ServiceAvailability { true, status->elevated, started,
                std::string(started ? availability_started : availability_running) };
        }
    }
    return ServiceAvailability { false, false, started,
        std::string(started ? availability_start_not_ready : availability_not_running) };
}

void ServiceController::register_ui_client()
{
    // The exchange lets exactly one of several concurrent callers go on to the registry. The flag
    // also tells release_service_on_exit that this process took part.
    if (m_ui_client_registered.exchange(true))
        return;
    const std::uint32_t self = m_parts.process_id;
    (void)update_ui_clients(m_parts.registry_file(), [&](std::vector<std::uint32_t>& ids) {
        // Drops the ids of instances that ended without releasing; left in the list, they would
        // keep the last live instance from stopping the service.
        ids = prune_dead_ui_clients(ids, m_parts.process_alive);
        if (std::find(ids.begin(), ids.end(), self) == ids.end())
            ids.push_back(self);
    });
}

void ServiceController::release_service_on_exit()
{
    // Comes first, so that a waiting loop in another thread ends and no new start begins while the
    // registry is being updated.
    set_app_exiting();
    m_parts.clear_status_cache();
    const std::uint32_t self = m_parts.process_id;
    // Resetting the flag means a second call finds was_registered false and does not stop the
    // service again.
    const bool was_registered = m_ui_client_registered.exchange(false);
    const auto remaining = update_ui_clients(m_parts.registry_file(), [&](std::vector<std::uint32_t>& ids) {
        ids = prune_dead_ui_clients(ids, m_parts.process_alive);
        // Pruning keeps this process's id, as the process is still alive, so it has to be removed
        // by itself.
        std::erase(ids, self);
    });

    // An empty registry is not enough: an instance that never registered leaves the service alone,
    // even if no other instance is listed.
    if (was_registered && remaining.empty()) {
        if (const auto service_manager = manager())
            stop_service_and_log(*service_manager);
        else
            foundation::log_warn(log_target, "Could not stop {} on exit (access denied or busy)", service_name);
        m_parts.clear_status_cache();
        return;
    }
    if (!remaining.empty())
        foundation::log_info(
            log_target, "{}: other UI clients still registered; leaving service running", service_name);
}

// Running counts as well, because right after an accepted stop the manager may still report the
// old state.
static bool still_changing(ServiceState state)
{
    return state == ServiceState::StartPending || state == ServiceState::StopPending || state == ServiceState::Running;
}

// Every path through here logs one outcome: stopped, could not be stopped, or stop requested but
// not seen to finish.
void ServiceController::stop_service_and_log(ServiceManager& service_manager)
{
    const auto log_stopped = [] { foundation::log_info(log_target, "{}: stopped with UI exit", service_name); };
    const auto log_not_stopped
        = [] { foundation::log_warn(log_target, "Could not stop {} on exit (access denied or busy)", service_name); };

    // A service the manager cannot reach (not installed, or no access) is treated like an unreachable manager.
    if (!service_manager.service_installed()) {
        log_not_stopped();
        return;
    }
    // May hold no value when the state cannot be found out; that does not equal Stopped, so the
    // stop is tried anyway.
    std::optional<ServiceState> state = service_manager.query_state();
    if (state == ServiceState::Stopped) {
        log_stopped();
        return;
    }
    // A refused stop can mean that the service was already going down, so the state is asked again
    // before this is logged as a failure.
    if (!service_manager.stop()) {
        state = service_manager.query_state();
        if (state == ServiceState::Stopped || state == ServiceState::StopPending)
            log_stopped();
        else
            log_not_stopped();
        return;
    }
    for (int attempt = 0; attempt < stop_poll_attempts; ++attempt) {
        m_parts.sleep(stop_poll_pause);
        // A query without an answer keeps the last known state, which the closing log line then
        // names.
        if (const auto now = service_manager.query_state())
            state = now;
        if (state == ServiceState::Stopped) {
            log_stopped();
            return;
        }
        // Any other known state will not turn into Stopped by waiting, so polling ends early. With
        // no known state it goes on.
        if (state && !still_changing(*state))
            break;
    }
    // The stop was accepted but not seen to finish: say so rather than claim it stopped.
    foundation::log_info(log_target, "{}: stop requested with UI exit; service still {} after waiting", service_name,
        state ? service_state_name(*state) : std::string_view("in an unknown state"));
}

// The controller is built on the first call, which the language makes safe across threads, and is
// shared by all the free functions below. The process id is taken once at that moment.
ServiceController& service_controller()
{
    static ServiceController controller(ServiceController::Parts {
        std::shared_ptr<ServiceManager>(make_systemd_service_manager(default_command_runner())),
        [](milliseconds timeout) { return query_service_status(timeout); },
        [] { clear_service_status_cache(); },
        [](milliseconds pause) { std::this_thread::sleep_for(pause); },
        [] { return default_ui_clients_file(); },
        [](std::uint32_t id) { return platform::process_alive(id); },
        platform::current_process_id(),
    });
    return controller;
}

ServiceAvailability ensure_service_running()
{
    return service_controller().ensure_service_running();
}

ServiceAvailability wait_for_service_ready(bool started)
{
    return service_controller().wait_for_service_ready(started);
}

void register_ui_client()
{
    service_controller().register_ui_client();
}

void release_service_on_exit()
{
    service_controller().release_service_on_exit();
}

void set_app_exiting()
{
    service_controller().set_app_exiting();
}

// Affects later calls only; a call already under way goes on with the manager it fetched.
void set_service_manager(std::shared_ptr<ServiceManager> manager)
{
    service_controller().set_manager(std::move(manager));
}

} // namespace quillmar::ipc
