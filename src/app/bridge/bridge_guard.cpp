/*
 * Creates the token and checks requests against it and the port. The Host must match exactly, port
 * included, so "localhost" in place of the address is refused. The same host text then builds the
 * one accepted Origin.
 */
#include "app/bridge/bridge_guard.h"

#include <array>

#include "platform/random.h"

namespace quillmar::app {

core::Result<std::string> make_bridge_token()
{
    std::array<std::uint8_t, 16> bytes {};
    TRY_VOID(platform::fill_random_bytes(bytes));
    constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    // High half first: 0xa7 becomes "a7", and a zero byte still gives two digits.
    for (auto byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0x0f]);
    }
    return token;
}

bool equal_in_constant_time(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every position, so one mismatch anywhere leaves it non-zero.
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

bool BridgeGuard::accepts_peer(std::string_view host, std::optional<std::string_view> origin) const
{
    const std::string own_host = "127.0.0.1:" + std::to_string(m_port);
    if (host != own_host)
        return false;
    return !origin || *origin == "http://" + own_host;
}

// With token T, "/T/a.js" gives "a.js" and "/T/" gives "", but "/T" gives none. The result points
// into the caller's path and must not outlive it.
std::optional<std::string_view> BridgeGuard::path_below_token(std::string_view path) const
{
    if (!path.starts_with('/'))
        return std::nullopt;
    path.remove_prefix(1);
    const auto slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    if (!equal_in_constant_time(path.substr(0, slash), m_token))
        return std::nullopt;
    return path.substr(slash + 1);
}

std::string BridgeGuard::page_url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + m_token + "/";
}

} // namespace quillmar::app
