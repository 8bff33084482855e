// ChildProcess on posix_spawn, pipes, pidfd and waitid.
#include "platform/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/child_output.h"
#include "platform/linux/child_wait.h"
#include "platform/linux/os_error.h"
#include "platform/linux/poll_deadline.h"
#include "platform/owned_descriptor.h"

// Starts a program in its own process group and keeps that group under control until the child is
// reaped. spawn builds the pipes, file actions and attributes, then hands the pid and the read
// ends to a ChildProcess. wait_until watches for the exit without reaping, and kill_and_reap is
// the one place that calls waitpid; it records the result in m_exit, which later calls return. The
// pid also lives in a shared State, whose lock and reaped flag stop a ChildGroupKiller from
// signalling a pid that has been given up.
extern char** environ;

namespace quillmar::platform {

using linux_os::exit_of_status;
using linux_os::last_os_error;
using linux_os::os_error;

namespace {

struct Pipe {
    OwnedDescriptor read_end;
    OwnedDescriptor write_end;
};

core::Result<void> make_pipe(Pipe& pipe)
{
    // Close-on-exec keeps these descriptors out of spawned programs; a stray copy of a write end
    // would hold back end-of-file at the reader. The dup2 action in spawn makes the copy on the
    // target stream, which does survive exec.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return core::fail(last_os_error("pipe2"));
    pipe.read_end.reset(ends[0]);
    pipe.write_end.reset(ends[1]);
    return {};
}

// This process's environment with the command's variables set on top, as the "NAME=value" texts execve takes.
std::vector<std::string> child_environment(const ChildCommand& command)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const auto& [name, value] : command.environment) {
        // A named prefix, not the binding: clang 14 cannot capture a structured binding in a lambda.
        const std::string prefix = name + "=";
        // The "=" in the prefix limits the match to the exact name: setting HOME drops
        // "HOME=/root" but leaves "HOMEDIR=/x". Erasing first also avoids two entries for one
        // name.
        std::erase_if(entries, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

} // namespace

// Shared by the child's owner and its killers: the lock orders a kill against the reaping.
struct ChildGroupKiller::State {
    std::mutex mutex;
    int pid { -1 };
    bool reaped { false };
};

void ChildGroupKiller::kill() const
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    // A negative pid addresses the whole group. The check for a positive pid matters because kill
    // with 0 would signal this process's own group.
    if (!m_state->reaped && m_state->pid > 0)
        ::kill(-m_state->pid, SIGKILL);
}

int ChildGroupKiller::pid() const
{
    return m_state ? m_state->pid : -1;
}

ChildProcess::ChildProcess(int pid, int stdout_descriptor, int stderr_descriptor)
    : m_group(std::make_shared<ChildGroupKiller::State>())
    , m_pid(pid)
    , m_stdout(stdout_descriptor)
    , m_stderr(stderr_descriptor)
{
    m_group->pid = pid;
}

core::Result<ChildProcess> ChildProcess::spawn(const ChildCommand& command)
{
    Pipe output;
    Pipe error;
    if (command.standard_output == ChildOutput::Capture)
        TRY_VOID(make_pipe(output));
    if (command.standard_error == ChildOutput::Capture)
        TRY_VOID(make_pipe(error));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);

    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A mode other than Capture or Discard adds no action, so the child inherits that stream from
    // this process.
    const auto route = [&](ChildOutput mode, Pipe& pipe, int target) {
        if (mode == ChildOutput::Capture)
            posix_spawn_file_actions_adddup2(&actions, pipe.write_end.get(), target);
        else if (mode == ChildOutput::Discard)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    };
    route(command.standard_output, output, STDOUT_FILENO);
    route(command.standard_error, error, STDERR_FILENO);
    // File actions run in the child before exec, so a relative program path containing a slash is
    // resolved from the working folder.
    if (command.working_folder)
        posix_spawn_file_actions_addchdir_np(&actions, command.working_folder->c_str());

    // A group of its own, so that the whole tree the child starts can be ended with one signal; default signal
    // dispositions and an empty mask, whatever this process has blocked or ignored.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t default_signals;
    sigfillset(&default_signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment_texts;
    std::vector<char*> environment_pointers;
    char** child_environ = environ;
    if (!command.environment.empty()) {
        environment_texts = child_environment(command);
        // Pointers are taken only once the list of texts is complete, since growing it could move
        // the strings. Both vectors are declared outside this block because the spawn call below
        // still reads them.
        for (auto& text : environment_texts)
            environment_pointers.push_back(text.data());
        environment_pointers.push_back(nullptr);
        child_environ = environment_pointers.data();
    }

    pid_t pid = -1;
    // The error comes back as the return value, not through errno. A program name without a slash
    // is looked up in PATH.
    const int spawn_error
        = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), child_environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0)
        return core::fail(os_error(fmt::format("start {}", command.program), spawn_error));

    // Release passes the read ends on to the new object, which closes them itself. The write ends
    // stay with the local pipes and close on return, so the reader can see end-of-file once the
    // child's side is closed.
    return ChildProcess(pid, output.read_end.release(), error.read_end.release());
}

// The source is left with pid -1 and closed descriptors, so its destructor neither kills nor
// closes what now belongs to this object. Its group pointer is null, but kill_and_reap returns on
// the pid before touching it.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_group(std::move(other.m_group))
    , m_pid(std::exchange(other.m_pid, -1))
    , m_stdout(std::exchange(other.m_stdout, -1))
    , m_stderr(std::exchange(other.m_stderr, -1))
    , m_exit(std::move(other.m_exit))
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0)
        kill_and_reap();
    close_pipes();
}

void ChildProcess::close_pipes()
{
    for (int* descriptor : { &m_stdout, &m_stderr }) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
}

void ChildProcess::kill_group()
{
    // The unreaped child keeps its pid, which is the group id, from being reused: the signal can only reach
    // this group.
    if (m_pid > 0 && !m_exit)
        ::kill(-m_pid, SIGKILL);
}

// Blocks until the child is gone. Repeated calls, including the destructor's after a successful
// wait, return the stored exit and send no signal.
ChildExit ChildProcess::kill_and_reap()
{
    if (m_exit || m_pid <= 0)
        return m_exit.value_or(ChildExit {});
    // Killers wait while the group is signalled and the child reaped; after that they do nothing.
    std::lock_guard lock(m_group->mutex);
    ::kill(-m_pid, SIGKILL);
    // SIGKILL does not change the status of a child that has already ended: one that exited with
    // code 3 still reports 3, while its surviving descendants in the group are killed.
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(m_pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    m_group->reaped = true;
    // When waitpid fails, a default ChildExit is stored, so later calls do not try again.
    m_exit = reaped == m_pid ? exit_of_status(status) : ChildExit {};
    return *m_exit;
}

// An empty optional means the deadline passed with the child still running; it is neither killed
// nor reaped, so the caller may wait again.
core::Result<std::optional<ChildExit>> ChildProcess::wait_until(ChildClock::time_point deadline)
{
    if (m_exit)
        return m_exit;
    if (m_pid <= 0)
        return core::fail(core::ErrorCode::InvalidArgument, "no child to wait for");
    const OwnedDescriptor pidfd = linux_os::open_child_pidfd(m_pid);
    while (!linux_os::child_has_exited(m_pid)) {
        const int wait_ms = linux_os::poll_milliseconds(deadline, 60'000);
        if (wait_ms == 0)
            return std::optional<ChildExit> {};
        // The poll result only ends the sleep; the loop condition decides whether the child has
        // ended. An interrupted or timed-out poll therefore just leads to another check.
        if (pidfd.get() >= 0) {
            pollfd entry { pidfd.get(), POLLIN, 0 };
            if (::poll(&entry, 1, wait_ms) < 0 && errno != EINTR)
                return core::fail(last_os_error("wait for child"));
        } else {
            // Without a pidfd the exit is noticed by checking at least every 10 ms, or sooner near
            // the deadline: with 4 ms left it sleeps 4.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
        }
    }
    // Whatever the child left running in its group ends with it.
    return std::optional<ChildExit> { kill_and_reap() };
}

core::Result<CapturedRun> run_captured(
    const ChildCommand& command, ChildClock::time_point deadline, std::size_t max_output_bytes)
{
    // The child is a local, so returning early, on a timeout for instance, kills its group and
    // reaps it through the destructor.
    ChildProcess child = TRY(ChildProcess::spawn(command));
    auto run = collect_child_output(child, deadline, max_output_bytes);
    if (!run && run.error().code == core::ErrorCode::TimedOut)
        return core::fail(
            core::ErrorCode::TimedOut, fmt::format("{} did not finish within its time limit", command.program));
    return run;
}

} // namespace quillmar::platform
