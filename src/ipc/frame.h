// The frame of the service socket, the same in both directions: a 4-byte little-endian body length, then the body
// (one compact JSON value in UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/unix_socket.h"

namespace quillmar::ipc {

/// The largest body a frame may carry, in bytes (this length included).
inline constexpr std::uint32_t max_frame_body_bytes = 16'777'216;
inline constexpr std::size_t frame_header_bytes = 4;

/// The error text of a body above the limit, on either side.
inline constexpr std::string_view payload_too_large = "payload too large";

/// The length field for a body of body_bytes; OutOfRange "payload too large" above the limit.
[[nodiscard]] core::Result<std::array<std::uint8_t, frame_header_bytes>> encode_frame_length(std::size_t body_bytes);

/// The body length a length field announces; OutOfRange "payload too large" above the limit (the body is then
/// not to be read). header must hold at least 4 bytes.
[[nodiscard]] core::Result<std::uint32_t> decode_frame_length(core::Bytes header);

/// The whole frame of a body: length field and body. Nothing is built for a body above the limit.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> encode_frame(std::string_view body);

/// Reads one frame's body from the stream, holding only what has arrived (so a length field alone never makes
/// the reader set 16 MiB aside); Truncated "unexpected EOF" when the stream ends early, OutOfRange
/// "payload too large" for a length above the limit, TimedOut at the deadline, else the stream's error. Descriptors
/// that arrive with the frame's bytes are appended to received (closed when it is null).
[[nodiscard]] core::Result<std::string> read_frame(platform::UnixStream& stream, platform::SocketDeadline deadline,
    std::vector<platform::OwnedDescriptor>* received = nullptr);

/// Writes one frame (service side); a descriptor travels with its first byte.
[[nodiscard]] core::Result<void> write_frame(platform::UnixStream& stream, std::string_view body,
    platform::SocketDeadline deadline, std::optional<int> descriptor = std::nullopt);

} // namespace quillmar::ipc
