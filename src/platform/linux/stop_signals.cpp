// StopSignals on a blocked signal mask and signalfd(2).
#include "platform/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

core::Result<StopSignals> StopSignals::block()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &stops, nullptr); error != 0)
        return core::fail(linux_os::os_error("block SIGTERM and SIGINT", error));
    const int descriptor = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error("open a signal descriptor"));
    return StopSignals(OwnedDescriptor(descriptor));
}

core::Result<std::optional<int>> StopSignals::wait(int other_descriptor) const
{
    for (;;) {
        pollfd entries[2] = { { m_signals.get(), POLLIN, 0 }, { other_descriptor, POLLIN, 0 } };
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(linux_os::last_os_error("wait for a stop signal"));
        }
        if (entries[1].revents != 0)
            return std::optional<int> {};
        signalfd_siginfo information {};
        const ssize_t got = ::read(m_signals.get(), &information, sizeof information);
        if (got == static_cast<ssize_t>(sizeof information))
            return std::optional<int>(static_cast<int>(information.ssi_signo));
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return core::fail(linux_os::last_os_error("read a stop signal"));
    }
}

} // namespace quillmar::platform
