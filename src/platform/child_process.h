// Hidden child processes: started in a process group of their own with standard input from the null device, their
// output captured through pipes, awaited with a deadline and ended together with everything they started.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// Where a child's standard output or standard error goes.
enum class ChildOutput {
    Capture, ///< a pipe this side reads
    Discard, ///< the null device
    Inherit, ///< this process's own stream
};

struct ChildCommand {
    std::string program; ///< a path, or a bare name looked up along PATH
    std::vector<std::string> arguments; ///< without the program name
    ChildOutput standard_output { ChildOutput::Capture };
    ChildOutput standard_error { ChildOutput::Discard };
    std::optional<std::string> working_folder;
    /// Variables set in the child's environment on top of this process's own (a name given twice: the last wins).
    std::vector<std::pair<std::string, std::string>> environment;
};

/// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    std::optional<int> exit_code;
    std::optional<int> signal;

    bool succeeded() const { return exit_code && *exit_code == 0; }
};

using ChildClock = std::chrono::steady_clock;

/// A handle another thread (an exit or cancel path, a registry of running children) may keep to end a child's
/// group. It signals only while the child is unreaped, so it can never reach a process that reused the id.
class ChildGroupKiller {
public:
    /// Sends SIGKILL to the group unless the child was already reaped. Thread-safe.
    void kill() const;
    int pid() const;

private:
    friend class ChildProcess;
    struct State;
    explicit ChildGroupKiller(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<State> m_state;
};

/// One started child. The child stays unreaped until its group was signalled, so its process id (which is also
/// its group id) cannot be reused while this object may still signal it. Dropping the object ends the group and
/// reaps the child.
class ChildProcess {
public:
    /// Starts the command in a new process group (posix_spawn with POSIX_SPAWN_SETPGROUP), standard input from
    /// /dev/null, captured streams on close-on-exec pipes. NotFound when the program does not exist, the OS
    /// error otherwise.
    [[nodiscard]] static core::Result<ChildProcess> spawn(const ChildCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return m_pid; }
    /// The read ends of the captured streams (-1 when not captured or already closed). Owned by this object.
    int stdout_descriptor() const { return m_stdout; }
    int stderr_descriptor() const { return m_stderr; }

    /// Waits until the child ends or the deadline passes, without reading its output (a child that fills its
    /// pipe blocks until someone reads). When it has ended: whatever is left of its group is killed, the child is
    /// reaped and its exit returned. None at the deadline; the child then keeps running.
    [[nodiscard]] core::Result<std::optional<ChildExit>> wait_until(ChildClock::time_point deadline);

    /// Sends SIGKILL to the whole group. Harmless once the group is gone; does nothing after the child was reaped.
    void kill_group();

    /// Kills the group and reaps the child; its exit. Idempotent.
    ChildExit kill_and_reap();

    bool is_reaped() const { return m_exit.has_value(); }

    /// A killer for this child's group that stays safe after the child was reaped.
    ChildGroupKiller killer() const { return ChildGroupKiller(m_group); }

private:
    ChildProcess(int pid, int stdout_descriptor, int stderr_descriptor);
    void close_pipes();

    std::shared_ptr<ChildGroupKiller::State> m_group;
    int m_pid { -1 };
    int m_stdout { -1 };
    int m_stderr { -1 };
    std::optional<ChildExit> m_exit;
};

/// What a captured run gave.
struct CapturedRun {
    ChildExit exit;
    std::string standard_output;
    std::string standard_error;
};

/// Runs the command, reading its captured streams to their ends while it runs. At the deadline the whole group is
/// killed and reaped and the result is TimedOut; a spawn failure is its error. Output beyond max_output_bytes per
/// stream is read and dropped.
[[nodiscard]] core::Result<CapturedRun> run_captured(
    const ChildCommand& command, ChildClock::time_point deadline, std::size_t max_output_bytes = 64 * 1024 * 1024);

} // namespace quillmar::platform
