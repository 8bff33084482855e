// run_in_foreground on posix_spawnp(3) and waitpid(2).
#include "platform/foreground_child.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include "platform/linux/child_wait.h"
#include "platform/linux/os_error.h"

// Runs a program, searched for in PATH when its name has no slash, and blocks until it ends. The
// child gets no file actions and no process group of its own, so it shares the caller's standard
// streams and terminal. Its wait status becomes the ChildExit.
extern char** environ;

namespace quillmar::platform {

core::Result<ChildExit> run_in_foreground(const std::string& program, const std::vector<std::string>& arguments)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t default_signals;
    sigfillset(&default_signals);
    // Blocked and ignored signals are inherited through exec, so without these settings the child
    // could be deaf to an interrupt that the parent blocks or ignores.
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawn_error = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns its error number and need not set errno, hence os_error here and
    // last_os_error after waitpid.
    if (spawn_error != 0)
        return core::fail(linux_os::os_error(fmt::format("start {}", program), spawn_error));

    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return core::fail(linux_os::last_os_error(fmt::format("wait for {}", program)));
    return linux_os::exit_of_status(status);
}

} // namespace quillmar::platform
