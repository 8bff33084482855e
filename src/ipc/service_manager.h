// What the desktop program asks of the system's service manager about the privileged service: its state, a start
// and a stop. Back-ends: systemd (installed systems), a spawned child (development) and a fake (tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmar::ipc {

enum class ServiceState { Stopped, StartPending, StopPending, Running, Other };

/// "stopped", "start pending", "stop pending", "running" or "other", for log lines.
[[nodiscard]] std::string_view service_state_name(ServiceState state);

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    /// Whether the manager can reach the service at all (it is installed, the manager answers); when not, the
    /// service cannot be started or stopped.
    [[nodiscard]] virtual bool service_installed() = 0;
    /// The service's current state; none when it cannot be read.
    [[nodiscard]] virtual std::optional<ServiceState> query_state() = 0;
    /// Asks the manager to start the service; false when the request was refused or failed.
    [[nodiscard]] virtual bool start() = 0;
    /// Asks the manager to stop the service; false when the request was refused or failed.
    [[nodiscard]] virtual bool stop() = 0;
};

/// The output of a finished command.
struct CommandOutput {
    int exit_code { 0 };
    std::string standard_output;
};

/// Runs a command (argv[0] looked up in PATH) with a time limit.
using CommandRunner = std::function<core::Result<CommandOutput>(const std::vector<std::string>& argv)>;

/// Runs commands as hidden children with a 10 s limit, keeping up to 64 KiB of standard output.
[[nodiscard]] CommandRunner default_command_runner();

/// The service as the systemd unit "QuillmarService.service", which its socket unit starts at the first
/// connection. An ordinary user may not start or stop it; such a refusal is logged and answered false.
[[nodiscard]] std::unique_ptr<ServiceManager> make_systemd_service_manager(CommandRunner runner);

/// The service program started by this process as a child (development, without systemd): installed when the
/// program file exists, running while the child lives, stopped by ending its process group.
[[nodiscard]] std::unique_ptr<ServiceManager> make_spawn_service_manager(std::vector<std::string> command);

/// The spawn command of a development build: "quillmar-service" beside this program, with "--console".
[[nodiscard]] std::vector<std::string> default_spawn_command();

} // namespace quillmar::ipc
