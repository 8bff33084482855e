// Who may talk to the loopback bridge: requests addressed to 127.0.0.1 on the bridge's own port (Host), sent by no
// page or by the bridge's own page (Origin), below the per-run token's path. The token is compared in constant time
// and never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::app {

/// 128 random bits as 32 lowercase hexadecimal digits.
[[nodiscard]] core::Result<std::string> make_bridge_token();

/// Equal texts, compared without an early end, so the time taken tells nothing of where they differ.
[[nodiscard]] bool equal_in_constant_time(std::string_view a, std::string_view b);

class BridgeGuard {
public:
    BridgeGuard(std::string token, std::uint16_t port)
        : m_token(std::move(token))
        , m_port(port)
    {
    }

    /// The Host header names this bridge, and the Origin header (when sent) is this bridge's page.
    [[nodiscard]] bool accepts_peer(std::string_view host, std::optional<std::string_view> origin) const;

    /// The path below "/<token>/" ("" for the page itself), or none when the path does not carry the token.
    [[nodiscard]] std::optional<std::string_view> path_below_token(std::string_view path) const;

    /// "http://127.0.0.1:<port>/<token>/": what the user opens.
    [[nodiscard]] std::string page_url() const;

private:
    std::string m_token;
    std::uint16_t m_port;
};

} // namespace quillmar::app
