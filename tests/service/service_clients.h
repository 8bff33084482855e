// Clients of the service for the tests: forked processes that give up root for an unprivileged user before they
// connect, and raw exchanges of bytes with the socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::service::testing {

/// The unprivileged user of the test clients.
inline constexpr std::uint32_t nobody_uid = 65534;
inline constexpr std::uint32_t nobody_gid = 65534;

struct ClientIdentity {
    std::uint32_t uid { nobody_uid };
    std::uint32_t gid { nobody_gid };
    std::vector<std::uint32_t> groups;
};

/// Runs body in a forked child that first takes on identity (groups, gid, uid) and returns what body returned, or
/// a text beginning "client failed:" when the child could not take on the identity or ended otherwise.
[[nodiscard]] std::string run_as_client(const ClientIdentity& identity, const std::function<std::string()>& body);

/// Length field and body as one frame.
[[nodiscard]] std::string frame_of(std::string_view body);

/// Connects to the socket, sends bytes, and reads until the service closes the connection, or resets it after
/// having answered (10 s at most): what came back, or a text beginning "exchange failed:".
[[nodiscard]] std::string exchange_bytes(
    const std::string& socket_path, std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(10));

/// The body of the first frame in bytes; "" when they hold no whole frame.
[[nodiscard]] std::string first_frame_body(std::string_view bytes);

} // namespace quillmar::service::testing
