// The systemd and spawned-child back-ends of the service manager.
#include "ipc/service_manager.h"

#include <filesystem>
#include <mutex>

#include "foundation/log.h"
#include "ipc/service_endpoint.h"
#include "platform/app_folders.h"
#include "platform/child_process.h"

namespace quillmar::ipc {

using namespace std::chrono_literals;

// Reads the state of the service and starts or stops it, through one of two back-ends behind the
// ServiceManager interface. The systemd one hands systemctl command lines to its CommandRunner and
// turns exit codes and printed properties into answers; it remembers nothing between calls, so
// each question runs a command. The spawned one owns a child process, guarded by a mutex. In both,
// refusals and failures come back as false or as no state, not as errors.
static constexpr std::string_view log_target = "vesko_lib::ipc::ensure";
static constexpr std::string_view systemd_unit = "QuillmarService.service";
// `systemctl show` prints a few short lines; more than this is not its output.
static constexpr std::size_t max_systemctl_output_bytes = 64 * 1024;

std::string_view service_state_name(ServiceState state)
{
    switch (state) {
    case ServiceState::Stopped:
        return "stopped";
    case ServiceState::StartPending:
        return "start pending";
    case ServiceState::StopPending:
        return "stop pending";
    case ServiceState::Running:
        return "running";
    case ServiceState::Other:
        return "other";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new enumerator is not handled.
    return "other";
}

CommandRunner default_command_runner()
{
    return [](const std::vector<std::string>& argv) -> core::Result<CommandOutput> {
        // Must precede front() and begin() + 1 below, which are undefined on an empty vector.
        if (argv.empty())
            return core::fail(core::ErrorCode::InvalidArgument, "no program to run");
        platform::ChildCommand command;
        command.program = argv.front();
        command.arguments.assign(argv.begin() + 1, argv.end());
        const auto run
            = TRY(platform::run_captured(command, platform::ChildClock::now() + 10s, max_systemctl_output_bytes));
        // A child ended by a signal has no exit code and gets the shell's 128 plus the signal
        // number: SIGKILL (9) gives 137. With neither known the result is 128, still non-zero, so
        // callers see a failure.
        const int exit_code = run.exit.exit_code ? *run.exit.exit_code : 128 + run.exit.signal.value_or(0);
        return CommandOutput { exit_code, run.standard_output };
    };
}

namespace {

// The unit's properties from `systemctl show`: one "Name=value" per line.
struct UnitProperties {
    // Both fields stay empty when their line is missing; an empty load state is not "loaded", so
    // the unit then counts as not installed.
    std::string load_state;
    std::string active_state;
};

UnitProperties parse_unit_properties(std::string_view text)
{
    UnitProperties properties;
    while (!text.empty()) {
        // On a last line without a newline, substr(0, npos) takes the whole rest and text becomes
        // empty, which ends the loop.
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view {} : text.substr(newline + 1);
        // 10 and 12 are the prefix lengths including "=", so "LoadState=loaded" gives "loaded".
        // The order of the lines does not matter, and a repeated name keeps its last value.
        if (line.starts_with("LoadState="))
            properties.load_state = line.substr(10);
        else if (line.starts_with("ActiveState="))
            properties.active_state = line.substr(12);
    }
    return properties;
}

ServiceState state_of_active_state(std::string_view active_state)
{
    // A reloading unit is still up, so it counts as running.
    if (active_state == "active" || active_state == "reloading")
        return ServiceState::Running;
    if (active_state == "activating")
        return ServiceState::StartPending;
    if (active_state == "deactivating")
        return ServiceState::StopPending;
    // A failed unit is reported just as one that does not run; the failure itself is not passed
    // on.
    if (active_state == "inactive" || active_state == "failed")
        return ServiceState::Stopped;
    return ServiceState::Other;
}

class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(CommandRunner runner)
        : m_runner(std::move(runner))
    {
    }

    bool service_installed() override
    {
        const auto properties = show();
        return properties && properties->load_state == "loaded";
    }

    std::optional<ServiceState> query_state() override
    {
        const auto properties = show();
        // For a unit it does not know, systemctl show still exits with 0 and prints "inactive".
        // Without the load state test, a missing service would look like a stopped one.
        if (!properties || properties->load_state != "loaded")
            return std::nullopt;
        return state_of_active_state(properties->active_state);
    }

    bool start() override { return control("start"); }
    bool stop() override { return control("stop"); }

private:
    std::optional<UnitProperties> show()
    {
        const auto output = m_runner(
            { "systemctl", "show", "--property=LoadState", "--property=ActiveState", std::string(systemd_unit) });
        if (!output || output->exit_code != 0)
            return std::nullopt;
        return parse_unit_properties(output->standard_output);
    }

    // An ordinary user is refused (polkit is not asked: no prompt may appear from a background thread); the
    // refusal is worth a log line, not more.
    bool control(std::string_view verb)
    {
        // With --no-block the command returns once the job is queued, so true from start() or
        // stop() does not mean that the state has changed yet; query_state() tells that.
        const auto output = m_runner(
            { "systemctl", std::string(verb), "--no-block", "--no-ask-password", std::string(systemd_unit) });
        // Here the runner gave no result at all; below, systemctl ran and answered with a non-zero
        // code.
        if (!output) {
            foundation::log_info(log_target, "systemctl {} {} failed: {}", verb, systemd_unit, output.error().message);
            return false;
        }
        if (output->exit_code != 0) {
            foundation::log_info(
                log_target, "systemctl {} {} was refused (exit code {})", verb, systemd_unit, output->exit_code);
            return false;
        }
        return true;
    }

    CommandRunner m_runner;
};

// Holds at most one child. A child that ends by itself is noticed at the next query_state(),
// start() or stop(), not at the moment it ends.
class SpawnServiceManager final : public ServiceManager {
public:
    explicit SpawnServiceManager(std::vector<std::string> command)
        : m_command(std::move(command))
    {
    }

    bool service_installed() override
    {
        std::error_code ignored;
        // The error_code overload turns a path that cannot be examined into false instead of an
        // exception. m_command does not change after construction, so no lock is needed.
        return !m_command.empty() && std::filesystem::is_regular_file(m_command.front(), ignored);
    }

    std::optional<ServiceState> query_state() override
    {
        // Even this query needs the lock, because child_running() may reset m_child.
        std::lock_guard lock(m_mutex);
        return child_running() ? ServiceState::Running : ServiceState::Stopped;
    }

    bool start() override
    {
        std::lock_guard lock(m_mutex);
        // A start while the child lives is answered false, not as a success. The empty check
        // protects front() below.
        if (child_running() || m_command.empty())
            return false;
        platform::ChildCommand command;
        command.program = m_command.front();
        command.arguments.assign(m_command.begin() + 1, m_command.end());
        command.standard_output = platform::ChildOutput::Discard;
        auto child = platform::ChildProcess::spawn(command);
        if (!child) {
            foundation::log_info(log_target, "could not start {}: {}", service_name, child.error().message);
            return false;
        }
        // child_running() has already emptied m_child, so no living child is replaced here.
        m_child.emplace(std::move(*child));
        return true;
    }

    // The development service ends with its process group; it keeps no state that a kill could lose.
    bool stop() override
    {
        std::lock_guard lock(m_mutex);
        if (!child_running())
            return false;
        (void)m_child->kill_and_reap();
        m_child.reset();
        return true;
    }

private:
    // Call with m_mutex held: it changes m_child but does not lock, and its callers already own
    // the non-recursive mutex.
    bool child_running()
    {
        if (!m_child)
            return false;
        // A deadline of now turns the wait into a poll. Only a successful wait without an exit
        // result means that the child still runs; a failed wait drops it as an exit does.
        const auto ended = m_child->wait_until(platform::ChildClock::now());
        if (!ended || *ended)
            m_child.reset();
        return m_child.has_value();
    }

    std::vector<std::string> m_command;
    std::mutex m_mutex;
    std::optional<platform::ChildProcess> m_child;
};

} // namespace

std::unique_ptr<ServiceManager> make_systemd_service_manager(CommandRunner runner)
{
    return std::make_unique<SystemdServiceManager>(std::move(runner));
}

std::unique_ptr<ServiceManager> make_spawn_service_manager(std::vector<std::string> command)
{
    return std::make_unique<SpawnServiceManager>(std::move(command));
}

// The first element serves twice: service_installed() tests it as a file and start() runs it.
std::vector<std::string> default_spawn_command()
{
    return { (platform::exe_dir() / "quillmar-service").string(), "--console" };
}

} // namespace quillmar::ipc
