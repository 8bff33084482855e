// What the bridge's door lets through to the HTTP library: a request the guard accepts (below the token, addressed
// to this bridge, sent by no page or by its own) whose body, when it has one, declares a length within the limit.
// Anything else is refused with its status before a byte of its body is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/bridge_guard.h"

namespace quillmar::app {

/// The largest request body the bridge reads, in bytes (768 MiB). The page's largest is a scan file it loads,
/// which the page holds as one script text first: Chromium's texts end at 2^29 - 24 characters, the scan file of
/// a million files is about 500 MB, and a file of mostly ASCII that fits a text fits this limit with room.
inline constexpr std::uint64_t max_request_body_bytes = std::uint64_t { 768 } << 20;

/// The longest request head the door reads, in bytes; a browser's are below 2 KiB.
inline constexpr std::size_t max_request_head_bytes = 64 * 1024;

enum class Refusal {
    BadRequest, ///< 400: the head cannot be read
    Forbidden, ///< 403: the guard refuses the path, Host or Origin
    LengthRequired, ///< 411: a body without a declared length
    PayloadTooLarge, ///< 413: a body above max_request_body_bytes
    HeadTooLarge, ///< 431: no end of the head within max_request_head_bytes
};

/// Why the request with this head (its blank line included) is refused, or none when it is let in.
[[nodiscard]] std::optional<Refusal> refusal_of_head(std::string_view head, const BridgeGuard& guard);

/// The whole response to a refused request: its status line, no body, and word that the connection closes.
[[nodiscard]] std::string refusal_response(Refusal refusal);

} // namespace quillmar::app
