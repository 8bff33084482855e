// Keeping the privileged service running while desktop instances need it: the start-and-wait that every service
// route runs first, the registry of instances, and the release at exit that stops the service after the last one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ipc/messages.h"
#include "ipc/pipe_client.h"
#include "ipc/service_manager.h"

namespace quillmar::ipc {

inline constexpr std::string_view availability_app_exiting = "Application is exiting";
inline constexpr std::string_view availability_running = "Quillmar Service is running";
inline constexpr std::string_view availability_started = "Quillmar Service was started";
inline constexpr std::string_view availability_start_not_ready = "Service start was requested but is not ready yet";
inline constexpr std::string_view availability_not_running
    = "Quillmar Service is not running. Reinstall the app, or start it from Windows Services.";

/// The answer of ensure_service_running.
struct ServiceAvailability {
    bool available { false };
    bool elevated { false };
    bool started { false };
    std::string message;
    bool operator==(const ServiceAvailability&) const = default;
};

/// {"available":..,"elevated":..,"started":..,"message":..}, compact.
[[nodiscard]] std::string serialize_service_availability(const ServiceAvailability& availability);

/// The start, wait, registration and release logic over replaceable parts, so tests can run it without a service
/// manager, a clock or a real registry.
class ServiceController {
public:
    struct Parts {
        std::shared_ptr<ServiceManager> manager;
        /// A status request with a time-out (query_service_status).
        std::function<IpcResult<ServiceStatusData>(std::chrono::milliseconds)> query_status;
        std::function<void()> clear_status_cache;
        std::function<void(std::chrono::milliseconds)> sleep;
        /// Where the UI-client registry lives; asked at every update.
        std::function<std::filesystem::path()> registry_file;
        std::function<bool(std::uint32_t)> process_alive;
        std::uint32_t process_id { 0 };
    };

    explicit ServiceController(Parts parts);

    /// Never fails. When the service does not answer a 150 ms status request, asks the manager to start it
    /// (unless it is running or starting already) and waits for it. Answers "Application is exiting" at once
    /// once the program exits.
    [[nodiscard]] ServiceAvailability ensure_service_running();
    /// Up to 15 rounds of a 200 ms pause and a 150 ms status request, while the program is not exiting.
    [[nodiscard]] ServiceAvailability wait_for_service_ready(bool started);
    /// Adds this process's id to the registry once per process (or per controller).
    void register_ui_client();
    /// Once at exit: removes this process from the registry and, when it had registered and no live instance is
    /// left, stops the service and logs what became of the stop.
    void release_service_on_exit();

    void set_app_exiting() { m_app_exiting.store(true); }
    [[nodiscard]] bool app_exiting() const { return m_app_exiting.load(); }
    /// Replaces the service manager (the development build's spawn back-end).
    void set_manager(std::shared_ptr<ServiceManager> manager);

private:
    [[nodiscard]] std::shared_ptr<ServiceManager> manager() const;
    void stop_service_and_log(ServiceManager& manager);

    Parts m_parts;
    mutable std::mutex m_manager_mutex;
    std::atomic<bool> m_app_exiting { false };
    std::atomic<bool> m_ui_client_registered { false };
};

/// The process-wide controller: systemd manager, the real status request and cache, app_data_dir()'s registry.
[[nodiscard]] ServiceController& service_controller();

[[nodiscard]] ServiceAvailability ensure_service_running();
[[nodiscard]] ServiceAvailability wait_for_service_ready(bool started);
void register_ui_client();
void release_service_on_exit();
/// Set by the window shell when it is asked to exit and when it exits; never cleared.
void set_app_exiting();
void set_service_manager(std::shared_ptr<ServiceManager> manager);

} // namespace quillmar::ipc
