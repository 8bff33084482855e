// Connected stream sockets that another part accepted (the bridge's HTTP library accepts its own): what has
// arrived read without waiting, sends that never wait and never raise SIGPIPE, and waits bounded by a deadline, on
// one socket or on many at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::platform {

/// Every wait of the socket calls ends at such a moment of the monotonic clock.
using SocketDeadline = std::chrono::steady_clock::time_point;

/// What a wait on one socket waits for.
enum class SocketReadiness { Readable, Writable };

/// Waits until the socket is readable (bytes, the end of the stream or an error wait there) or writable, or the
/// deadline passes: false on time-out.
[[nodiscard]] core::Result<bool> wait_for_socket(int socket, SocketReadiness readiness, SocketDeadline deadline);

/// The positions in sockets of those that are readable (as wait_for_socket), waiting until one is. None when the
/// deadline passes or wake_descriptor becomes readable first.
[[nodiscard]] core::Result<std::vector<std::size_t>> wait_for_readable(
    std::span<const int> sockets, SocketDeadline deadline, int wake_descriptor);

/// Up to out.size() of the bytes that have arrived, without waiting: their count, 0 at the end of the stream, none
/// when nothing has arrived; the OS error (a reset connection included).
[[nodiscard]] core::Result<std::optional<std::size_t>> receive_arrived(int socket, std::span<std::uint8_t> out);

/// Sends as much of bytes as the socket takes now, without waiting: the count (0 when its buffer is full). Never
/// raises SIGPIPE: the OS error (EPIPE) when the peer has gone.
[[nodiscard]] core::Result<std::size_t> send_without_waiting(int socket, core::Bytes bytes);

/// Tells the peer that nothing more will be sent; what it sends still arrives.
void shutdown_socket_sending(int socket);

} // namespace quillmar::platform
