// Little-endian writes into byte buffers, for the builders of on-disk structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmar::testing {

/// Writes the low width bytes of value at offset, least significant first; the buffer grows to hold them.
inline void put_le(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace quillmar::testing
