// Where the service listens and whom the desktop program trusts as the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::ipc {

/// The service's name towards the service manager and in log lines.
inline constexpr std::string_view service_name = "QuillmarService";

inline constexpr std::string_view default_service_socket_path = "/run/quillmar/QuillmarService.sock";

/// Names another socket path (development, tests).
inline constexpr std::string_view service_socket_variable = "QUILLMAR_SERVICE_SOCKET";

/// $QUILLMAR_SERVICE_SOCKET when set and not empty, else the default path. Read at every call.
[[nodiscard]] std::string service_socket_path();

/// The user id the service must run as for an open descriptor from it to be adopted: 0 (root), unless a test named
/// another with set_trusted_service_uid.
[[nodiscard]] std::uint32_t trusted_service_uid();

/// Trusts a service running as uid in this process (none: root again). For tests whose test service does not run
/// as root.
void set_trusted_service_uid(std::optional<std::uint32_t> uid);

} // namespace quillmar::ipc
