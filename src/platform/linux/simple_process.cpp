// Child processes on posix_spawnp(3) and waitpid(2).
#include "platform/simple_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"
#include "platform/unix_socket.h"

// Runs programs either to their end, collecting standard output under a time limit, or in the
// background, where the caller gets a process id to poll and to end. Both ways start the child
// through spawn, which puts it at the head of its own process group, so a signal to the negated id
// also reaches the descendants that stay in that group. A child has to be reaped once: run_command
// does it itself, while a background child is reaped by background_process_ended.
extern char** environ;

namespace quillmar::platform {

// Follows the shell's convention for a child ended by a signal: SIGKILL, number 9, gives 137.
static int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// stdout_descriptor: where the child's standard output goes; -1 for /dev/null.
static core::Result<pid_t> spawn(const std::vector<std::string>& argv, int stdout_descriptor)
{
    if (argv.empty())
        return core::fail(core::ErrorCode::InvalidArgument, "no program to run");
    // Holds pointers into argv's own strings, so argv must stay unchanged until posix_spawnp
    // returns. The list has to end with a null pointer.
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate made by dup2 stays open across exec, while the close-on-exec pipe ends
    // themselves vanish from the child.
    if (stdout_descriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_descriptor, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid; kill_and_reap and
    // terminate_background_process depend on that.
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t child = -1;
    // The error comes back as the return value, not in errno, so the two destroy calls below
    // cannot disturb it.
    const int error_number = ::posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error_number != 0)
        return core::fail(linux_os::os_error(fmt::format("start {}", argv[0]), error_number));
    return child;
}

// Kills the whole group, then waits for the child so that it does not stay behind as a zombie. The
// wait is short, as SIGKILL cannot be caught or ignored.
static void kill_and_reap(pid_t child)
{
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

core::Result<FinishedCommand> run_command(
    const std::vector<std::string>& argv, std::chrono::milliseconds limit, std::size_t max_output_bytes)
{
    int pipe_ends[2] = { -1, -1 };
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return core::fail(linux_os::last_os_error("create pipe"));
    OwnedDescriptor read_end(pipe_ends[0]);
    OwnedDescriptor write_end(pipe_ends[1]);
    const pid_t child = TRY(spawn(argv, write_end.get()));
    // While this process held a write end too, the read below would never see the end of the
    // output.
    write_end.reset();

    const auto deadline = std::chrono::steady_clock::now() + limit;
    FinishedCommand finished;
    char buffer[4096];
    // Read until the child closes its output (it ended, or handed the pipe to nobody), then reap it.
    for (;;) {
        // Rounded up, as 0.4 ms cut down to 0 would end the command before its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill_and_reap(child);
            return core::fail(core::ErrorCode::TimedOut,
                fmt::format("{} did not end within {} ms and was killed", argv[0], limit.count()));
        }
        pollfd entry { read_end.get(), POLLIN, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            const core::Error error = linux_os::last_os_error(fmt::format("wait for output of {}", argv[0]));
            kill_and_reap(child);
            return core::fail(error);
        }
        // After a time-out or an interruption the top of the loop decides whether time is left.
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Output beyond the limit is still read but dropped, or the child could block on a full
        // pipe. With a limit of 5000, a first read of 4096 bytes leaves room for 904, and later
        // ones add nothing.
        const std::size_t room = max_output_bytes - std::min(max_output_bytes, finished.standard_output.size());
        finished.standard_output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
    // A child may close its output and run on, so the wait for its exit polls under the same
    // deadline.
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            finished.exit_code = exit_code_of(status);
            return finished;
        }
        if (ended < 0 && errno != EINTR)
            return core::fail(linux_os::last_os_error(fmt::format("wait for {}", argv[0])));
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_and_reap(child);
            return core::fail(core::ErrorCode::TimedOut,
                fmt::format("{} did not end within {} ms and was killed", argv[0], limit.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

core::Result<std::uint32_t> start_background_process(const std::vector<std::string>& argv)
{
    return static_cast<std::uint32_t>(TRY(spawn(argv, -1)));
}

// Reaps the child if it has ended. It is also true when waitpid fails, as it does for a child
// reaped earlier; only 0 means still running. After a true answer the id may be reused, so it must
// not be signalled any more.
bool background_process_ended(std::uint32_t process_id)
{
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(process_id), &status, WNOHANG);
    return ended != 0;
}

// Only asks the group to end and does not wait; background_process_ended tells when the child has
// gone.
core::Result<void> terminate_background_process(std::uint32_t process_id)
{
    if (::kill(-static_cast<pid_t>(process_id), SIGTERM) != 0)
        return core::fail(linux_os::last_os_error(fmt::format("end process group {}", process_id)));
    return {};
}

} // namespace quillmar::platform
