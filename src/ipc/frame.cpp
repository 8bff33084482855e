// Frame lengths, and reading and writing whole frames on a stream.
#include "ipc/frame.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace quillmar::ipc {

// How much more of a frame's body is made room for at a time.
constexpr std::size_t frame_read_piece_bytes = 64 * 1024;

// Turns message bodies into length-prefixed frames and back. Writing goes through encode_frame,
// which checks the size before it copies a byte; reading takes the four length bytes, checks them
// against the same limit, then collects the body in pieces. Both directions share one limit and
// one error text. The stream keeps no frame boundaries, so after a failed read the next bytes need
// not begin a frame.
core::Result<std::array<std::uint8_t, frame_header_bytes>> encode_frame_length(std::size_t body_bytes)
{
    if (body_bytes > max_frame_body_bytes)
        return core::fail(core::ErrorCode::OutOfRange, std::string(payload_too_large));
    const auto length = static_cast<std::uint32_t>(body_bytes);
    // Lowest byte first, whatever the machine's own order: a body of 300 bytes (0x012C) gives 2C
    // 01 00 00.
    return std::array<std::uint8_t, frame_header_bytes> { static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 24) };
}

core::Result<std::uint32_t> decode_frame_length(core::Bytes header)
{
    const std::uint32_t length = TRY(core::read_u32_le(header, 0));
    if (length > max_frame_body_bytes)
        return core::fail(core::ErrorCode::OutOfRange, std::string(payload_too_large));
    return length;
}

core::Result<std::vector<std::uint8_t>> encode_frame(std::string_view body)
{
    const auto header = TRY(encode_frame_length(body.size()));
    std::vector<std::uint8_t> frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Loops because one receive may return fewer bytes than asked for; the same deadline covers the
// whole loop, not each receive.
static core::Result<void> read_exactly(platform::UnixStream& stream, std::span<std::uint8_t> out,
    platform::SocketDeadline deadline, std::vector<platform::OwnedDescriptor>* received)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got = TRY(stream.receive_some(out.subspan(done), deadline, received));
        // Zero bytes means the peer closed its end; without this check the loop would never
        // finish.
        if (got == 0)
            return core::fail(core::ErrorCode::Truncated, "unexpected EOF");
        done += got;
    }
    return {};
}

core::Result<std::string> read_frame(
    platform::UnixStream& stream, platform::SocketDeadline deadline, std::vector<platform::OwnedDescriptor>* received)
{
    std::array<std::uint8_t, frame_header_bytes> header {};
    TRY_VOID(read_exactly(stream, header, deadline, received));
    const std::uint32_t length = TRY(decode_frame_length(header));
    // The body grows as its bytes arrive: a length field alone never makes this side hold 16 MiB.
    std::string body;
    // A length of 0 skips the loop and gives an empty body.
    while (body.size() < length) {
        const std::size_t done = body.size();
        // Adds at most one piece per round: a length of 150000 is read as 65536, 65536 and 18928
        // bytes.
        body.resize(done + std::min<std::size_t>(length - done, frame_read_piece_bytes));
        TRY_VOID(read_exactly(stream,
            std::span(reinterpret_cast<std::uint8_t*>(body.data()) + done, body.size() - done), deadline, received));
    }
    return body;
}

core::Result<void> write_frame(platform::UnixStream& stream, std::string_view body, platform::SocketDeadline deadline,
    std::optional<int> descriptor)
{
    const auto frame = TRY(encode_frame(body));
    return stream.send_all(frame, deadline, descriptor);
}

} // namespace quillmar::ipc
