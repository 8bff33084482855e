/*
 * Wraps the kernel's wait interface so that noticing an exit stays separate from reaping, which is
 * left to the caller's waitpid.
 */
#include "platform/linux/child_wait.h"

#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmar::platform::linux_os {

bool child_has_exited(int pid)
{
    // Zeroed because waitid also succeeds under WNOHANG when the child is still running; si_pid
    // then stays 0, which is how the two cases differ.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true; // no such child: nothing left to wait for
    }
    return info.si_pid != 0;
}

OwnedDescriptor open_child_pidfd(int pid)
{
#ifdef SYS_pidfd_open
    return OwnedDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return OwnedDescriptor();
#endif
}

ChildExit exit_of_status(int status)
{
    ChildExit exit;
    if (WIFEXITED(status))
        exit.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

} // namespace quillmar::platform::linux_os
