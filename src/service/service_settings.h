// What the service is set up with: where it listens, whom it serves, and the limits that keep one client from holding
// it up. The service manager's unit (or a developer's shell) sets these through the environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar::service {

using namespace std::chrono_literals;

/// The service's name in console messages.
inline constexpr std::string_view service_display_name = "Quillmar Service";

/// Names the group whose members the service serves besides root.
inline constexpr std::string_view service_group_variable = "QUILLMAR_SERVICE_GROUP";
inline constexpr std::string_view default_service_group = "quillmar";

/// Shortens the time a connection may take to send its request and to take its reply (development and tests; it
/// can only shorten).
inline constexpr std::string_view io_timeout_variable = "QUILLMAR_SERVICE_IO_TIMEOUT_MS";

struct ServiceSettings {
    /// The socket file the service listens on when the service manager passed it none.
    std::string socket_path;
    /// The group that may connect besides root.
    std::string group_name { default_service_group };
    /// How long a connection may take to send its whole request, and again to take its whole reply.
    std::chrono::milliseconds io_timeout { 30s };
    /// Connections served at once; more are answered busy at once.
    std::size_t max_connections { 32 };
    /// How long requests still running at a stop may take to finish; shorter than the unit's stop time-out (90 s).
    std::chrono::milliseconds stop_grace { 60s };
};

/// The settings from the environment: the socket of ipc::service_socket_path(), the group of
/// $QUILLMAR_SERVICE_GROUP (default "quillmar"), and a time-out of $QUILLMAR_SERVICE_IO_TIMEOUT_MS milliseconds when
/// that is a number from 1 to 30000; everything else at its default.
[[nodiscard]] ServiceSettings service_settings_from_environment();

} // namespace quillmar::service
