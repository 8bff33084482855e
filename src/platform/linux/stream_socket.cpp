// Stream sockets on poll(2), recv(2) and send(2), each call told not to wait.
#include "platform/stream_socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "platform/linux/os_error.h"
#include "platform/linux/poll_deadline.h"

namespace quillmar::platform {

using linux_os::last_os_error;

// An error or a hang-up wakes a wait for reading too: the next read reports it.
constexpr short readable_events = POLLIN | POLLHUP | POLLERR;

// Gives true when the socket is ready and false when the deadline passed. An error or a hang-up
// also counts as ready, because poll reports those unasked; the following read or write then meets
// it.
core::Result<bool> wait_for_socket(int socket, SocketReadiness readiness, SocketDeadline deadline)
{
    const short events = readiness == SocketReadiness::Readable ? POLLIN : POLLOUT;
    for (;;) {
        pollfd entry { socket, events, 0 };
        const int ready = ::poll(&entry, 1, linux_os::poll_milliseconds(deadline, 1 << 30));
        if (ready > 0)
            return true;
        // A zero from poll is a time-out only once the clock has reached the deadline; otherwise
        // the wait goes on.
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            continue;
        }
        if (errno != EINTR)
            return core::fail(last_os_error("poll socket"));
    }
}

// Gives positions in sockets, not descriptors. An empty list means that the deadline passed or
// that wake_descriptor fired; the wake-up is not read here, so it stays pending until the caller
// drains it.
core::Result<std::vector<std::size_t>> wait_for_readable(
    std::span<const int> sockets, SocketDeadline deadline, int wake_descriptor)
{
    std::vector<pollfd> entries;
    entries.reserve(sockets.size() + 1);
    entries.push_back(pollfd { wake_descriptor, POLLIN, 0 });
    for (const int socket : sockets)
        entries.push_back(pollfd { socket, POLLIN, 0 });
    for (;;) {
        const int ready = ::poll(entries.data(), entries.size(), linux_os::poll_milliseconds(deadline, 1 << 30));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(last_os_error("poll sockets"));
        }
        std::vector<std::size_t> readable;
        // A wake-up wins over sockets that are ready at the same time. Their data stays queued, so
        // the next call finds them again.
        if (entries[0].revents != 0)
            return readable;
        if (ready == 0 && std::chrono::steady_clock::now() < deadline)
            continue;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            // Entry 0 is the wake descriptor, hence the shift by one: with sockets {7, 9}, data on
            // 9 shows in entry 2 and is reported as 1.
            if ((entries[i].revents & readable_events) != 0)
                readable.push_back(i - 1);
        }
        return readable;
    }
}

// Keeps two cases apart: no value means nothing has arrived yet, while 0 means the peer has ended
// its sending, provided out is not empty.
core::Result<std::optional<std::size_t>> receive_arrived(int socket, std::span<std::uint8_t> out)
{
    for (;;) {
        const ssize_t got = ::recv(socket, out.data(), out.size(), MSG_DONTWAIT);
        if (got >= 0)
            return std::optional<std::size_t>(static_cast<std::size_t>(got));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::optional<std::size_t>();
        return core::fail(last_os_error("receive from socket"));
    }
}

// Returns how many bytes the socket took, which may be fewer than given; the caller keeps the
// rest. A full send buffer gives 0, after which wait_for_socket can wait for room.
core::Result<std::size_t> send_without_waiting(int socket, core::Bytes bytes)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::size_t { 0 };
        return core::fail(last_os_error("send to socket"));
    }
}

// Closes one direction only: the peer reads what was sent and then sees the end, while this side
// can still receive.
void shutdown_socket_sending(int socket)
{
    // A peer that has gone leaves nothing to tell.
    [[maybe_unused]] const int result = ::shutdown(socket, SHUT_WR);
}

} // namespace quillmar::platform
