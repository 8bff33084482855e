// Reading, answering and closing one connection.
#include "service/connection.h"

#include <array>

#include <fmt/format.h>

#include "foundation/log.h"
#include "ipc/frame.h"
#include "ipc/request_decoding.h"
#include "service/request_execution.h"
#include "service/service_reply.h"

namespace quillmar::service {

// Serves one connection from start to end on the calling thread. The peer is identified and judged
// before any of its bytes are read; then one frame is read, decoded, executed and answered. A
// failure on the way comes back as text, which is logged and sent as an error reply, and where the
// peer may still be sending, its input is drained after that reply. Reading and writing each get
// their own deadline.
static constexpr std::string_view log_target = "vesko_lib::ipc::server::win";

// A fixed point in time, not a wait per call: a peer that sends byte by byte does not extend it.
static platform::SocketDeadline deadline_after(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

static core::Expected<void, std::string> write_reply(
    platform::UnixStream& stream, const ServiceReply& reply, const ConnectionPolicy& policy)
{
    std::optional<int> descriptor;
    // The descriptor is only lent to the frame. The reply keeps it open until the write is over.
    if (reply.descriptor.is_open())
        descriptor = reply.descriptor.get();
    const std::string body = ipc::serialize_ipc_response(reply.response);
    if (auto written = ipc::write_frame(stream, body, deadline_after(policy.io_timeout), descriptor); !written)
        return core::failure(std::move(written.error().message));
    return {};
}

core::Expected<void, ConnectionFailure> handle_connection(
    platform::UnixStream& stream, const ClientPeer& peer, const ConnectionPolicy& policy)
{
    auto body = ipc::read_frame(stream, deadline_after(policy.io_timeout));
    if (!body) {
        // A time-out gets its own text, with 30000 ms by default, and leaves the sending flag
        // unset, so no drain follows.
        if (body.error().code == core::ErrorCode::TimedOut)
            return core::failure(ConnectionFailure {
                fmt::format("the request did not arrive within {} ms", policy.io_timeout.count()) });
        // The body of a frame over the limit is never read, and may still be on its way.
        const bool too_large = body.error().code == core::ErrorCode::OutOfRange;
        return core::failure(ConnectionFailure { std::move(body.error().message), too_large });
    }
    auto request = ipc::deserialize_ipc_request(*body);
    if (!request)
        return core::failure(ConnectionFailure { fmt::format("bad request: {}", request.error().message), true });
    // The request runs before write_reply sets its deadline, so a slow request takes nothing from
    // the reply's time. When the write fails, the request has already been carried out.
    if (auto written = write_reply(stream, execute_request(*request, peer), policy); !written)
        return core::failure(ConnectionFailure { std::move(written.error()) });
    return {};
}

static void report_failure(platform::UnixStream& stream, const std::string& failure, const ConnectionPolicy& policy)
{
    foundation::log_warn(log_target, "IPC connection error: {}", failure);
    (void)write_reply(stream, error_reply(ipc::error_code_ipc, failure), policy);
}

// A refused peer may still be sending its request (or what follows a refused frame): closing at once would fail its
// send before it reads the refusal. Say that nothing more comes, then take what it sends, bounded in bytes and time,
// until it closes.
static void drain_before_close(platform::UnixStream& stream)
{
    // 1 MiB, tested before each read, so the last read can pass it by up to 4095 bytes.
    constexpr std::size_t most_bytes = 1 << 20;
    // Ends only the sending side and therefore has to come after the reply; receiving still works.
    stream.shutdown_sending();
    // One deadline for the whole loop, so a peer that keeps trickling bytes holds the thread for
    // about a second at most.
    const auto deadline = deadline_after(std::chrono::seconds(1));
    std::array<std::uint8_t, 4096> buffer {};
    for (std::size_t drained = 0; drained < most_bytes;) {
        const auto received = stream.receive_some(buffer, deadline, nullptr);
        // An error, a time-out or the peer's close (0 bytes) ends the drain; the reply is already
        // written, so none of them is reported.
        if (!received || *received == 0)
            return;
        drained += *received;
    }
}

// The stream is taken by value, so this call owns the connection and each return lets go of it.
void serve_connection(platform::UnixStream stream, const ConnectionPolicy& policy)
{
    const auto peer = client_peer_of(stream);
    if (!peer) {
        report_failure(stream, peer.error().message, policy);
        return;
    }
    // Judged before the first read, so a refused peer's request is neither decoded nor executed.
    // Its reply names the user id, for example "user 1000".
    if (!is_permitted_client(*peer, policy.service_group)) {
        const std::string refusal
            = fmt::format("access denied: user {} is neither root nor in the service group", peer->uid);
        foundation::log_warn(log_target, "IPC connection refused: {}", refusal);
        (void)write_reply(stream, error_reply(ipc::error_code_ipc, refusal), policy);
        drain_before_close(stream);
        return;
    }
    if (const auto handled = handle_connection(stream, *peer, policy); !handled) {
        report_failure(stream, handled.error().text, policy);
        if (handled.error().peer_may_be_sending)
            drain_before_close(stream);
    }
}

} // namespace quillmar::service
