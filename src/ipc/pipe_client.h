// The desktop program's side of the service socket: one request, one reply, within a caller-given time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/messages.h"
#include "platform/unix_socket.h"

namespace quillmar::ipc {

/// The failure of one request.
struct IpcClientError {
    enum class Kind {
        ServiceUnavailable, ///< nothing serves the socket, or no connection was made in time
        Io, ///< the connection failed, or no reply came in time
        Protocol, ///< the reply or the request could not be framed or read
        Service, ///< the service answered `Err`; the text is "{code}: {message}"
    };
    Kind kind { Kind::ServiceUnavailable };
    std::string text;

    static IpcClientError service_unavailable() { return { Kind::ServiceUnavailable, {} }; }
    static IpcClientError io(std::string text) { return { Kind::Io, std::move(text) }; }
    static IpcClientError protocol(std::string text) { return { Kind::Protocol, std::move(text) }; }
    static IpcClientError service(std::string text) { return { Kind::Service, std::move(text) }; }

    /// "Quillmar Service is not available (is it installed and running?)", "IPC I/O error: {}",
    /// "IPC protocol error: {}", or the service's text itself.
    [[nodiscard]] std::string display() const;

    bool operator==(const IpcClientError&) const = default;
};

template <typename T> using IpcResult = core::Expected<T, IpcClientError>;

/// Everything that came back on one connection: the reply's data, the descriptors the kernel delivered with it,
/// and who the peer was.
struct PipeReply {
    core::Json data;
    std::vector<platform::OwnedDescriptor> descriptors;
    platform::PeerCredentials peer;
};

/// Sends one request on a new connection to service_socket_path() and reads one reply. The time-out bounds the
/// connecting (a busy listener is retried every 20 ms until it passes) and, counted again from the moment the
/// connection is made, the sending and the wait for the reply; a reply that does not come in time is an Io error
/// that says so. ServiceUnavailable at once when nothing serves the socket, and without any attempt for a
/// time-out of 0. An `Err` reply becomes Service "{code}: {message}" and its descriptors are closed.
[[nodiscard]] IpcResult<PipeReply> pipe_exchange(const IpcRequest& request, std::chrono::milliseconds timeout);

/// pipe_exchange without what came with the data (any descriptor is closed).
[[nodiscard]] IpcResult<core::Json> pipe_request(const IpcRequest& request, std::chrono::milliseconds timeout);

} // namespace quillmar::ipc
