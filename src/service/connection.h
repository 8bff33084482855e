// One connection of the service socket: its peer checked, one framed request read, decoded and carried out, one
// framed reply written, and the connection closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "platform/unix_socket.h"
#include "service/client_peer.h"

namespace quillmar::service {

/// What every connection is held to.
struct ConnectionPolicy {
    /// Root and members of this group are served.
    std::uint32_t service_group { 0 };
    /// Time for the whole request to arrive, and again for the whole reply to be taken.
    std::chrono::milliseconds io_timeout { 30'000 };
};

/// A failure around one request: the text the peer is told, and whether the peer may still be sending (a frame
/// refused for its length or its bytes), so that what it sends is drained before the connection closes.
struct ConnectionFailure {
    std::string text;
    bool peer_may_be_sending { false };
};

/// Reads the request within the policy's time, decodes it ("bad request: {}"), carries it out and writes its reply
/// with the descriptor of a device open. The failure around the request: the frame reader's ("unexpected EOF",
/// "payload too large", a time-out), the decoder's, or the reply's ("payload too large" for a reply over 16 MiB, the
/// socket's error). A request's own failure is an ordinary reply, not an error.
[[nodiscard]] core::Expected<void, ConnectionFailure> handle_connection(
    platform::UnixStream& stream, const ClientPeer& peer, const ConnectionPolicy& policy);

/// The body of a connection's thread: a peer that is neither root nor in the service group gets Err "IPC" "access
/// denied: ..." without being read; otherwise handle_connection. When that fails (or the peer cannot be told), a
/// warning "IPC connection error: {}" in the log and Err "IPC" with the text (its own failure ignored). A refused
/// peer, and one whose frame was refused for its length or its bytes, is drained (up to 1 MiB, for up to 1 s) after
/// the reply, so that it reads the reply rather than failing its send. The connection is closed at the end.
void serve_connection(platform::UnixStream stream, const ConnectionPolicy& policy);

} // namespace quillmar::service
