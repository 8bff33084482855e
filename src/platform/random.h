// Random bytes from the operating system's secure source, and the random UUIDs made from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace quillmar::platform {

/// Fills out from the kernel's random source, waiting for it to be seeded if it is not yet. Io (with the OS error)
/// when the source cannot give the bytes; out is then unspecified.
[[nodiscard]] core::Result<void> fill_random_bytes(std::span<std::uint8_t> out);

/// The 36-character lower-case hyphenated text of a version 4 UUID built from 16 random bytes: the version nibble
/// becomes 4 and the variant bits 10, the other 122 bits are kept.
[[nodiscard]] std::string uuid_v4_text(std::array<std::uint8_t, 16> random_bytes);

/// A new random version 4 UUID as text, or the random source's error.
[[nodiscard]] core::Result<std::string> random_uuid_v4();

} // namespace quillmar::platform
