// SHA-256 (FIPS 180-4) over bytes fed in pieces, and its lower-case hexadecimal form.
#pragma once

#include "core/byte_reader.h"

#include <array>
#include <cstdint>
#include <string>

namespace quillmar::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256: update() any number of times, then finish() once. After finish() the object starts over
/// as if new.
class Sha256 {
public:
    Sha256() { reset(); }

    void update(Bytes bytes);
    [[nodiscard]] Sha256Digest finish();

private:
    void reset();
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state {};
    std::array<std::uint8_t, 64> m_block {};
    std::size_t m_block_used { 0 };
    std::uint64_t m_total_bytes { 0 };
};

/// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string to_hex(const Sha256Digest& digest);

/// SHA-256 of bytes, as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(Bytes bytes);

} // namespace quillmar::core
