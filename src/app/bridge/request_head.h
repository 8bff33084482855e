// The head of one HTTP request as the bridge's door reads it, before the HTTP library sees the request: where the
// head ends, and the parts that decide whether the request is let in (its path, Host, Origin and how its body is
// framed). Every field was checked while the head was parsed; a head the door cannot read is no request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::app {

struct RequestHead {
    std::string method;
    std::string path; ///< the request target up to its query ("?"), as sent (not decoded)
    std::string host; ///< empty when no Host header came
    std::optional<std::string> origin;
    std::optional<std::uint64_t> content_length; ///< bytes
    bool has_transfer_encoding { false };
};

/// The length in bytes of the head that starts received, its ending blank line included; none while that blank
/// line has not arrived.
[[nodiscard]] std::optional<std::size_t> request_head_length(std::string_view received);

/// The head: a request line "METHOD target HTTP/1.x", header lines "Name: value" and the blank line, each ending
/// in CR LF. InvalidArgument, saying what, when a line is none of these, holds a control character, is folded onto
/// the one before it, when Host, Origin or Content-Length comes twice, or when Content-Length is not a decimal
/// number of at most 64 bits.
[[nodiscard]] core::Result<RequestHead> parse_request_head(std::string_view head);

/// The media type is JSON: "application/json" whole (in any case), alone or followed by parameters
/// ("application/json; charset=utf-8").
[[nodiscard]] bool is_json_media_type(std::string_view content_type);

} // namespace quillmar::app
