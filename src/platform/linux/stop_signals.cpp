// StopSignals on a blocked signal mask and signalfd(2), with a handler that relays the signals a thread started
// before the mask was set takes.
#include "platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace {

// The write end of the relay pipe of the latest block(); the handler can reach nothing but globals.
std::atomic<int> relay_write_end { -1 };

// Runs only in a thread that has the stop signals unblocked: libraries start such threads while the program loads,
// before main (the window toolkit's JavaScript engine does). Without it the signal's default action would end the
// process there, skipping the exit steps.
extern "C" void relay_stop_signal(int signal)
{
    const int saved_errno = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(relay_write_end.load(), &number, 1);
    errno = saved_errno;
}

core::Result<OwnedDescriptor> install_relay(const sigset_t& stops)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return core::fail(linux_os::last_os_error("open the stop-signal relay"));
    OwnedDescriptor read_end(ends[0]);
    // The previous write end stays open: a handler may be writing to it right now.
    relay_write_end.store(ends[1]);
    struct sigaction action { };
    action.sa_handler = relay_stop_signal;
    action.sa_mask = stops;
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT })
        if (::sigaction(signal, &action, nullptr) != 0)
            return core::fail(linux_os::last_os_error("relay SIGTERM and SIGINT"));
    return read_end;
}

} // namespace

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
    OwnedDescriptor signals(descriptor);
    OwnedDescriptor relay = TRY(install_relay(stops));
    return StopSignals(std::move(signals), std::move(relay));
}

core::Result<std::optional<int>> StopSignals::wait(int other_descriptor) const
{
    for (;;) {
        pollfd entries[3]
            = { { m_signals.get(), POLLIN, 0 }, { other_descriptor, POLLIN, 0 }, { m_relay.get(), POLLIN, 0 } };
        const int ready = ::poll(entries, 3, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(linux_os::last_os_error("wait for a stop signal"));
        }
        if (entries[1].revents != 0)
            return std::optional<int> {};
        unsigned char relayed = 0;
        if (entries[2].revents != 0 && ::read(m_relay.get(), &relayed, 1) == 1)
            return std::optional<int>(relayed);
        signalfd_siginfo information {};
        const ssize_t got = ::read(m_signals.get(), &information, sizeof information);
        if (got == static_cast<ssize_t>(sizeof information))
            return std::optional<int>(static_cast<int>(information.ssi_signo));
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return core::fail(linux_os::last_os_error("read a stop signal"));
    }
}

} // namespace quillmar::platform
