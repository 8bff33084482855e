/*
 * Chooses the service manager by looking at the disk: the first unit folder that holds the socket
 * unit selects systemd, and otherwise a command is prepared for starting the service directly. The
 * search is repeated on each call, so a unit installed later is seen by the next one.
 */
#include "app/service_backend.h"

#include "platform/process_info.h"

namespace quillmar::app {

namespace {

bool is_file(const std::filesystem::path& path)
{
    // The error code keeps the lookup from throwing; a path that cannot be examined counts as
    // absent.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::optional<std::filesystem::path> find_pkexec()
{
    for (const char* folder : { "/usr/bin", "/bin", "/usr/local/bin" }) {
        std::filesystem::path candidate = std::filesystem::path(folder) / "pkexec";
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::filesystem::path> systemd_unit_folders()
{
    return { "/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system", "/usr/lib/systemd/system",
        "/lib/systemd/system" };
}

std::vector<std::string> service_spawn_command(
    std::vector<std::string> command, bool elevated, const std::optional<std::filesystem::path>& pkexec)
{
    // For a process without elevation, {"/opt/app/service", "--console"} becomes
    // {"/usr/bin/pkexec", "/opt/app/service", "--console"}. When the program does not exist the
    // command stays as it was, so pkexec is not asked to start something absent.
    if (!elevated && pkexec && !command.empty() && is_file(command.front()))
        command.insert(command.begin(), pkexec->string());
    return command;
}

std::shared_ptr<ipc::ServiceManager> choose_service_manager()
{
    for (const auto& folder : systemd_unit_folders()) {
        if (is_file(folder / "QuillmarService.socket"))
            return ipc::make_systemd_service_manager(ipc::default_command_runner());
    }
    return ipc::make_spawn_service_manager(
        service_spawn_command(ipc::default_spawn_command(), platform::process_is_elevated(), find_pkexec()));
}

} // namespace quillmar::app
