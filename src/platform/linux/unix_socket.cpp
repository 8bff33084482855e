// Unix stream sockets on socket(2), poll(2), sendmsg(2)/recvmsg(2) with SCM_RIGHTS and SO_PEERCRED.
#include "platform/unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/descriptor_passing.h"
#include "platform/linux/os_error.h"
#include "platform/linux/poll_deadline.h"

namespace quillmar::platform {

using linux_os::last_os_error;
using linux_os::os_error;

// A reply carries at most one descriptor; room for a few more lets the extra ones be received and closed instead
// of cutting the control data short.
constexpr std::size_t max_descriptors_per_message = 8;

// Asks about the open descriptor rather than a path, so the answer holds for the very object the
// caller will use.
core::Result<DescriptorKind> descriptor_kind(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return core::fail(last_os_error(fmt::format("stat descriptor {}", descriptor)));
    if (S_ISBLK(status.st_mode))
        return DescriptorKind::BlockDevice;
    if (S_ISREG(status.st_mode))
        return DescriptorKind::RegularFile;
    return DescriptorKind::Other;
}

// A peer that reset the connection is as absent as one that never listened.
static core::Error stream_error(std::string_view what, int error_number)
{
    // The message keeps the system's reason; only the code changes, so callers can treat a
    // vanished peer like a missing one.
    core::Error error = os_error(what, error_number);
    if (error_number == ECONNRESET || error_number == ECONNREFUSED)
        error.code = core::ErrorCode::NotFound;
    return error;
}

// What a wait ended with.
enum class Readiness { Ready, TimedOut, Woken };

// Waits until the socket is ready for events, the deadline passes, or wake_descriptor (when not -1) is readable.
static core::Result<Readiness> wait_for(int descriptor, short events, SocketDeadline deadline, int wake_descriptor)
{
    for (;;) {
        pollfd entries[2] = { { descriptor, events, 0 }, { wake_descriptor, POLLIN, 0 } };
        // Without a wake descriptor only the first entry is polled, and the result can never be
        // Woken.
        const nfds_t count = wake_descriptor >= 0 ? 2 : 1;
        const int ready = ::poll(entries, count, linux_os::poll_milliseconds(deadline, 1 << 30));
        if (ready > 0) {
            // The wake-up is checked first, so a busy socket cannot hold it back. It is not read
            // here and remains readable for later waits.
            if (count == 2 && entries[1].revents != 0)
                return Readiness::Woken;
            // Ready also covers errors and hang-ups, which poll reports unasked; the send, receive
            // or accept that follows brings out the actual reason.
            return Readiness::Ready;
        }
        if (ready == 0) {
            // poll may return before the deadline, so the clock has the last word.
            if (std::chrono::steady_clock::now() >= deadline)
                return Readiness::TimedOut;
            continue;
        }
        if (errno != EINTR)
            return core::fail(last_os_error("poll socket"));
    }
}

// Waits until the socket is ready for events or the deadline passes; false on time-out.
static core::Result<bool> wait_until_ready(int descriptor, short events, SocketDeadline deadline)
{
    // With -1 no wake-up can occur, so anything but Ready is a time-out.
    return TRY(wait_for(descriptor, events, deadline, -1)) == Readiness::Ready;
}

static core::Result<OwnedDescriptor> new_stream_socket()
{
    // Non-blocking, so that a call made after a misleading wake-up returns EAGAIN and the deadline
    // stays in force.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return core::fail(last_os_error("create socket"));
    return OwnedDescriptor(descriptor);
}

// Accepts only a path that fits with its ending NUL. On Linux sun_path holds 108 bytes, so a path
// of 107 passes and one of 108 is refused.
static core::Result<sockaddr_un> socket_address(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format("socket path of {} bytes does not fit (at most {})", path.size(), sizeof address.sun_path - 1));
    // The kernel would take a leading NUL as an abstract name and cut the path at a later one,
    // while the whole string would still appear in messages.
    if (path.find('\0') != std::string::npos)
        return core::fail(core::ErrorCode::InvalidArgument, "socket path holds a NUL character");
    // The zeroed address already supplies the ending NUL.
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

core::Result<UnixStream> UnixStream::connect(const std::string& path)
{
    const sockaddr_un address = TRY(socket_address(path));
    OwnedDescriptor socket = TRY(new_stream_socket());
    int result = 0;
    do {
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return UnixStream(std::move(socket));
    // Saved at once, as formatting the message may change errno.
    const int error_number = errno;
    const std::string what = fmt::format("connect {}", path);
    // A Unix socket that does not block reports a full backlog as EAGAIN. Somebody is listening
    // then, and somebody_answers_at relies on Busy to tell this from a dead socket.
    if (error_number == EAGAIN)
        return core::fail(core::ErrorCode::Busy, fmt::format("{}: the listener's queue is full", what));
    return core::fail(stream_error(what, error_number));
}

// Both ends are connected from the start and set up like those of connect, so the deadlines work
// on them in the same way.
core::Result<std::pair<UnixStream, UnixStream>> UnixStream::pair()
{
    int descriptors[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, descriptors) != 0)
        return core::fail(last_os_error("create socket pair"));
    return std::pair { UnixStream(OwnedDescriptor(descriptors[0])), UnixStream(OwnedDescriptor(descriptors[1])) };
}

// Sends everything or fails; after a failure part of the bytes may already be with the peer. The
// deadline covers the whole call, not each step. A descriptor travels with the first bytes, so
// empty bytes send no descriptor either. The caller keeps its own descriptor open and owns it.
core::Result<void> UnixStream::send_all(core::Bytes bytes, SocketDeadline deadline, std::optional<int> descriptor)
{
    std::size_t done = 0;
    bool descriptor_pending = descriptor.has_value();
    while (done < bytes.size()) {
        if (!TRY(wait_until_ready(m_socket.get(), POLLOUT, deadline)))
            return core::fail(core::ErrorCode::TimedOut,
                fmt::format("the peer took no more bytes before the time limit ({} of {} sent)", done, bytes.size()));

        // Starts where the last send stopped: if 4096 of 10000 bytes went out, the next part
        // begins at offset 4096 and holds 5904. sendmsg does not write through the pointer, which
        // makes the const_cast harmless.
        iovec part { const_cast<std::uint8_t*>(bytes.data() + done), bytes.size() - done };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        linux_os::OneDescriptorControl control;
        if (descriptor_pending)
            linux_os::attach_descriptor(message, control, *descriptor);
        const ssize_t sent = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL);
        if (sent < 0) {
            // Nothing was sent in these cases, so a pending descriptor is attached again on the
            // next round.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return core::fail(stream_error(fmt::format("send of {} bytes", bytes.size() - done), errno));
        }
        if (sent == 0)
            return core::fail(core::ErrorCode::Io, "send took no bytes");
        // The descriptor went with the bytes just taken, even if they were only a part; attaching
        // it again would give the peer a second copy.
        descriptor_pending = false;
        done += static_cast<std::size_t>(sent);
    }
    return {};
}

// Returns after the first data to arrive, which may be less than out holds, so callers that need a
// full message must loop. For a non-empty out, 0 means the peer has ended its sending. Descriptors
// are appended to received, leaving earlier ones in place.
core::Result<std::size_t> UnixStream::receive_some(
    std::span<std::uint8_t> out, SocketDeadline deadline, std::vector<OwnedDescriptor>* received)
{
    // recvmsg with no room would return 0, too, and could not be told from the end of the stream.
    if (out.empty())
        return std::size_t { 0 };
    for (;;) {
        if (!TRY(wait_until_ready(m_socket.get(), POLLIN, deadline)))
            return core::fail(core::ErrorCode::TimedOut, "nothing arrived before the time limit");

        iovec part { out.data(), out.size() };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // The alignment is needed because the kernel writes cmsghdr structures into this plain
        // char array.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_descriptors_per_message)] {};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks received descriptors as they arrive, leaving no moment in which a
        // child started by another thread could inherit them.
        const ssize_t got = ::recvmsg(m_socket.get(), &message, MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return core::fail(stream_error(fmt::format("receive of up to {} bytes", out.size()), errno));
        }
        // Descriptors are taken out even when the caller wants none: they are already open in this
        // process, and the owning vector closes them on return.
        std::vector<OwnedDescriptor> taken = linux_os::take_received_descriptors(message);
        if (received != nullptr)
            std::move(taken.begin(), taken.end(), std::back_inserter(*received));
        return static_cast<std::size_t>(got);
    }
}

// The kernel recorded these values when the connection was made, so they do not follow a later
// change of user in the peer, and the pid may since have ended.
core::Result<PeerCredentials> UnixStream::peer_credentials() const
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(m_socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return core::fail(last_os_error("read the peer's credentials"));
    return PeerCredentials { static_cast<std::uint32_t>(credentials.pid), static_cast<std::uint32_t>(credentials.uid),
        static_cast<std::uint32_t>(credentials.gid) };
}

core::Result<std::vector<std::uint32_t>> UnixStream::peer_groups() const
{
    // A first guess that spares most peers a second call. A peer with 100 groups gets ERANGE and a
    // length of 400 bytes, so the next round asks with room for 100.
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(m_socket.get(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            // On success length tells how much was filled in, so the unused entries are cut off.
            groups.resize(length / sizeof(gid_t));
            return std::vector<std::uint32_t>(groups.begin(), groups.end());
        }
        // ERANGE leaves the size the list needs in length.
        if (errno != ERANGE || length / sizeof(gid_t) <= groups.size())
            return core::fail(last_os_error("read the peer's groups"));
        groups.resize(length / sizeof(gid_t));
    }
}

void UnixStream::shutdown_sending()
{
    ::shutdown(m_socket.get(), SHUT_WR);
}

// A socket file left behind by a listener that has gone is stale; one where somebody still answers is not.
static bool somebody_answers_at(const std::string& path)
{
    auto stream = UnixStream::connect(path);
    // A full queue also proves that a listener is there, so Busy counts as an answer. The trial
    // connection closes on return.
    return stream.has_value() || stream.error().code == core::ErrorCode::Busy;
}

// Replaces a stale socket file but refuses one that is in use or is not a socket. The order
// matters: bind creates the file, then its group and mode are set, and only then does listen let
// clients in, so none connects under the initial permissions.
core::Result<UnixListener> UnixListener::listen(
    const std::string& path, std::uint32_t mode, std::optional<std::uint32_t> group)
{
    const sockaddr_un address = TRY(socket_address(path));
    struct stat existing { };
    // lstat looks at the entry itself, so a link is refused as not being a socket, whatever it
    // points to.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{} exists and is not a socket", path));
        if (somebody_answers_at(path))
            return core::fail(core::ErrorCode::Busy, fmt::format("{}: another listener answers there", path));
        // bind fails on a name that exists, even if nobody listens there any more.
        if (::unlink(path.c_str()) != 0)
            return core::fail(last_os_error(fmt::format("remove old socket {}", path)));
    }
    OwnedDescriptor socket = TRY(new_stream_socket());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return core::fail(last_os_error(fmt::format("bind {}", path)));
    // Built straight after bind, so that a failure in any step below removes the new socket file
    // through the destructor.
    UnixListener listener(std::move(socket), path, true);
    // A user id of -1 leaves the owner as it is.
    if (group && ::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(*group)) != 0)
        return core::fail(last_os_error(fmt::format("chown {} to group {}", path, *group)));
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return core::fail(last_os_error(fmt::format("chmod {}", path)));
    if (::listen(listener.m_socket.get(), SOMAXCONN) != 0)
        return core::fail(last_os_error(fmt::format("listen on {}", path)));
    return listener;
}

// Takes over a socket that is already listening, such as one from take_activation_socket, after
// checking that it is one. The path serves for messages only: the listener did not create the file
// and does not remove it. On failure the descriptor is closed, since this function owns it.
core::Result<UnixListener> UnixListener::adopt(OwnedDescriptor socket, std::string path)
{
    int type = 0;
    int accepting = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return core::fail(last_os_error(fmt::format("inspect socket descriptor {}", socket.get())));
    // getsockopt overwrites length with the size it returned, so it is set anew for each call.
    length = sizeof accepting;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0)
        return core::fail(last_os_error(fmt::format("inspect socket descriptor {}", socket.get())));
    if (type != SOCK_STREAM || accepting == 0)
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("descriptor {} is no listening stream socket", socket.get()));
    // Waits go through poll, and an accepted connection must never block this side.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    // The flags are read first because F_SETFL replaces the whole set.
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return core::fail(last_os_error(fmt::format("make descriptor {} non-blocking", socket.get())));
    if (::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0)
        return core::fail(last_os_error(fmt::format("mark descriptor {} close-on-exec", socket.get())));
    return UnixListener(std::move(socket), std::move(path), false);
}

UnixListener::~UnixListener()
{
    // Only a listener that still holds its socket and created the file removes it; an object whose
    // socket has been moved away must leave the path to the new holder.
    if (m_socket.is_open() && m_removes_path && !m_path.empty())
        ::unlink(m_path.c_str());
}

// Gives no value both when the deadline passes and when wake_descriptor fires, so a caller that
// must tell them apart checks for itself. Retries keep the same deadline.
core::Result<std::optional<UnixStream>> UnixListener::accept(
    SocketDeadline deadline, std::optional<int> wake_descriptor)
{
    for (;;) {
        if (TRY(wait_for(m_socket.get(), POLLIN, deadline, wake_descriptor.value_or(-1))) != Readiness::Ready)
            return std::optional<UnixStream> {};
        // accept4 sets both flags on the new connection, which does not inherit them from the
        // listening socket on Linux.
        const int descriptor = ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0)
            return std::optional<UnixStream>(UnixStream(OwnedDescriptor(descriptor)));
        // A client that gave up between poll and accept leaves nothing to accept.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
            continue;
        return core::fail(last_os_error(fmt::format("accept on {}", m_path)));
    }
}

} // namespace quillmar::platform
