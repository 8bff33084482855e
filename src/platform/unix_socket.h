// Unix stream sockets: the connection between the desktop program and the privileged service, its listening side,
// open descriptors passed along with the bytes (SCM_RIGHTS) and the credentials of the process at the other end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/owned_descriptor.h"
#include "platform/stream_socket.h"

namespace quillmar::platform {

/// Who is at the other end of a connection, as the kernel recorded it when the connection was made.
struct PeerCredentials {
    std::uint32_t pid { 0 };
    std::uint32_t uid { 0 };
    std::uint32_t gid { 0 };
};

/// What an open descriptor refers to.
enum class DescriptorKind { BlockDevice, RegularFile, Other };

/// The kind of an open descriptor by fstat; the OS error when fstat fails.
[[nodiscard]] core::Result<DescriptorKind> descriptor_kind(int descriptor);

/// One connected stream socket. Every call that waits takes a deadline; none waits past it.
class UnixStream {
public:
    /// Connects to the socket file at path without waiting. Errors: NotFound when nothing serves the path (no
    /// socket file, or nobody listening on it: ENOENT, ECONNREFUSED); Busy when the listener's queue of waiting
    /// connections is full (EAGAIN), which may clear at the next attempt; otherwise the OS error.
    [[nodiscard]] static core::Result<UnixStream> connect(const std::string& path);

    /// A connected pair, for tests and for handing one end to a child.
    [[nodiscard]] static core::Result<std::pair<UnixStream, UnixStream>> pair();

    /// Sends every byte, repeating short sends. A descriptor given here travels with the first byte (SCM_RIGHTS);
    /// the caller keeps its own copy. TimedOut when the peer does not take the bytes before the deadline; NotFound
    /// when the peer reset the connection; otherwise the OS error (EPIPE when the peer has gone). Sending to a peer
    /// that has gone never raises SIGPIPE. An empty span sends nothing, not even the descriptor.
    [[nodiscard]] core::Result<void> send_all(
        core::Bytes bytes, SocketDeadline deadline, std::optional<int> descriptor = std::nullopt);

    /// Receives at least one and at most out.size() bytes, waiting until the deadline; 0 at the end of the
    /// stream. Descriptors the kernel delivered with these bytes are appended to received (they are closed when
    /// received is null). TimedOut when nothing arrives before the deadline; NotFound when the peer reset the
    /// connection.
    [[nodiscard]] core::Result<std::size_t> receive_some(
        std::span<std::uint8_t> out, SocketDeadline deadline, std::vector<OwnedDescriptor>* received);

    /// The credentials the kernel recorded for the peer (SO_PEERCRED).
    [[nodiscard]] core::Result<PeerCredentials> peer_credentials() const;

    /// The peer's supplementary groups when the connection was made (SO_PEERGROUPS).
    [[nodiscard]] core::Result<std::vector<std::uint32_t>> peer_groups() const;

    /// Tells the peer that nothing more will be sent (the peer's next read after the sent bytes sees the end).
    void shutdown_sending();

    int descriptor() const { return m_socket.get(); }

private:
    friend class UnixListener;
    explicit UnixStream(OwnedDescriptor socket)
        : m_socket(std::move(socket))
    {
    }

    OwnedDescriptor m_socket;
};

/// A listening stream socket bound to a path; the socket file is removed when the listener that bound it ends.
class UnixListener {
public:
    /// Binds path with the permission bits mode (and the group, when one is given) and listens. An existing socket
    /// file there is replaced only when nobody answers on it (Busy when someone does); any other file is an error.
    /// The path must fit a socket address (107 bytes). Nobody can connect before mode and group are in place.
    [[nodiscard]] static core::Result<UnixListener> listen(
        const std::string& path, std::uint32_t mode, std::optional<std::uint32_t> group = std::nullopt);

    /// Takes over a socket that is already listening (one a service manager opened and passed on); its socket file,
    /// named path here for messages, is left in place when the listener ends. InvalidArgument when the descriptor
    /// is no listening stream socket.
    [[nodiscard]] static core::Result<UnixListener> adopt(OwnedDescriptor socket, std::string path);

    UnixListener(UnixListener&& other) noexcept = default;
    UnixListener& operator=(UnixListener&&) = delete;
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;
    ~UnixListener();

    /// Accepts one waiting connection, waiting until the deadline; none when no connection came in time, or as
    /// soon as wake_descriptor (when given) becomes readable.
    [[nodiscard]] core::Result<std::optional<UnixStream>> accept(
        SocketDeadline deadline, std::optional<int> wake_descriptor = std::nullopt);

    const std::string& path() const { return m_path; }
    /// The listening socket (to pass it on to a child, as a service manager does).
    int descriptor() const { return m_socket.get(); }

private:
    UnixListener(OwnedDescriptor socket, std::string path, bool removes_path)
        : m_socket(std::move(socket))
        , m_path(std::move(path))
        , m_removes_path(removes_path)
    {
    }

    OwnedDescriptor m_socket;
    std::string m_path;
    bool m_removes_path { true };
};

} // namespace quillmar::platform
