// Which service manager the desktop program talks to: systemd where the service's socket unit is installed, else
// the quillmar-service program built beside this one, started as a child (through pkexec when this process is not
// root); where neither exists the service is simply not available.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ipc/service_manager.h"

namespace quillmar::app {

/// The folders systemd reads unit files from.
[[nodiscard]] std::vector<std::filesystem::path> systemd_unit_folders();

/// The spawn command: the service program with "--console", behind pkexec when not elevated and pkexec exists.
[[nodiscard]] std::vector<std::string> service_spawn_command(
    std::vector<std::string> command, bool elevated, const std::optional<std::filesystem::path>& pkexec);

[[nodiscard]] std::shared_ptr<ipc::ServiceManager> choose_service_manager();

} // namespace quillmar::app
