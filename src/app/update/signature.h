// Ed25519 signatures of downloaded installers: the maker signs each installer, the program carries the public key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::app {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

/// The key the build was configured with (QUILLMAR_UPDATE_PUBLIC_KEY, 64 hexadecimal digits).
[[nodiscard]] const Ed25519PublicKey& update_signing_key();

/// 64 hexadecimal digits as a key; none for anything else.
[[nodiscard]] std::optional<Ed25519PublicKey> parse_public_key(std::string_view hex);

/// Success when signature (the 64 raw bytes of a detached signature) signs message under key; the reason otherwise.
[[nodiscard]] core::Expected<void, std::string> verify_ed25519(
    const Ed25519PublicKey& key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

} // namespace quillmar::app
