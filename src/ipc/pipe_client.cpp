// One request and one reply over a new connection to the service.
#include "ipc/pipe_client.h"

#include <thread>

#include <fmt/format.h>

#include "ipc/frame.h"
#include "ipc/service_endpoint.h"

namespace quillmar::ipc {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Pause after a connection attempt that found the listener's queue full.
constexpr milliseconds busy_retry_pause { 20 };

std::string IpcClientError::display() const
{
    switch (kind) {
    case Kind::ServiceUnavailable:
        return "Quillmar Service is not available (is it installed and running?)";
    case Kind::Io:
        return fmt::format("IPC I/O error: {}", text);
    case Kind::Protocol:
        return fmt::format("IPC protocol error: {}", text);
    case Kind::Service:
        return text;
    }
    return text;
}

// A peer that has gone (reset) counts as no service; a time-out is reported with the limit that passed.
static IpcClientError stream_failure(const core::Error& error, milliseconds timeout, std::string_view stage)
{
    if (error.code == core::ErrorCode::NotFound)
        return IpcClientError::service_unavailable();
    if (error.code == core::ErrorCode::TimedOut)
        return IpcClientError::io(
            fmt::format("timed out after {} ms waiting for the service {}", timeout.count(), stage));
    return IpcClientError::io(error.message);
}

static IpcResult<platform::UnixStream> connect_until(const std::string& path, Clock::time_point deadline)
{
    for (;;) {
        if (Clock::now() >= deadline)
            return core::failure(IpcClientError::service_unavailable());
        auto stream = platform::UnixStream::connect(path);
        if (stream)
            return std::move(*stream);
        // Only a full queue may clear by waiting; a missing socket, nobody listening or a socket this user may
        // not use stays so for the rest of the time-out.
        if (stream.error().code != core::ErrorCode::Busy)
            return core::failure(IpcClientError::service_unavailable());
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return core::failure(IpcClientError::service_unavailable());
        std::this_thread::sleep_for(std::min(left, busy_retry_pause));
    }
}

// A reply that ends early or announces too long a body, apart from the stream's own failures.
static IpcClientError reply_failure(const core::Error& error, milliseconds timeout)
{
    if (error.code == core::ErrorCode::Truncated)
        return IpcClientError::io("failed to fill whole buffer");
    if (error.code == core::ErrorCode::OutOfRange)
        return IpcClientError::protocol(error.message);
    return stream_failure(error, timeout, "to reply");
}

IpcResult<PipeReply> pipe_exchange(const IpcRequest& request, milliseconds timeout)
{
    const Clock::time_point connect_deadline = Clock::now() + timeout;
    if (timeout.count() <= 0)
        return core::failure(IpcClientError::service_unavailable());
    platform::UnixStream stream = TRY(connect_until(service_socket_path(), connect_deadline));

    const std::string body = serialize_ipc_request(request);
    const auto frame = encode_frame(body);
    if (!frame)
        return core::failure(IpcClientError::protocol(frame.error().message));

    const Clock::time_point reply_deadline = Clock::now() + timeout;
    if (auto sent = stream.send_all(*frame, reply_deadline); !sent)
        return core::failure(stream_failure(sent.error(), timeout, "to take the request"));

    PipeReply reply;
    auto peer = stream.peer_credentials();
    if (!peer)
        return core::failure(IpcClientError::io(peer.error().message));
    reply.peer = *peer;

    auto reply_body = read_frame(stream, reply_deadline, &reply.descriptors);
    if (!reply_body)
        return core::failure(reply_failure(reply_body.error(), timeout));

    auto response = deserialize_ipc_response(*reply_body);
    if (!response)
        return core::failure(IpcClientError::protocol(response.error().message));
    if (auto* err = std::get_if<IpcErr>(&*response))
        return core::failure(IpcClientError::service(fmt::format("{}: {}", err->code, err->message)));
    reply.data = std::move(std::get<IpcOk>(*response).data);
    return reply;
}

IpcResult<core::Json> pipe_request(const IpcRequest& request, milliseconds timeout)
{
    PipeReply reply = TRY(pipe_exchange(request, timeout));
    return std::move(reply.data);
}

} // namespace quillmar::ipc
