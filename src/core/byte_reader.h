// Bounds-checked little-endian reading of bytes from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace quillmar::core {

using Bytes = std::span<const std::uint8_t>;

/// A cursor over a byte span. Every read checks the bounds first; a failed read returns Truncated and leaves the
/// position where it was. Offsets in messages are absolute: base_offset plus the position.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes, std::uint64_t base_offset = 0)
        : m_bytes(bytes)
        , m_base_offset(base_offset)
    {
    }

    [[nodiscard]] Result<std::uint8_t> u8();
    [[nodiscard]] Result<std::uint16_t> u16_le();
    [[nodiscard]] Result<std::uint32_t> u32_le();
    [[nodiscard]] Result<std::uint64_t> u64_le();
    /// An unsigned little-endian value of 1..8 bytes (run-list fields); width 0 or above 8 is InvalidArgument.
    [[nodiscard]] Result<std::uint64_t> uint_le(std::size_t width);
    /// A signed little-endian value of 1..8 bytes, sign-extended from its top byte.
    [[nodiscard]] Result<std::int64_t> int_le(std::size_t width);
    /// The next count bytes, as a view into the underlying span.
    [[nodiscard]] Result<Bytes> bytes(std::size_t count);
    /// A reader limited to the next count bytes; this reader moves past them.
    [[nodiscard]] Result<ByteReader> sub(std::size_t count);
    [[nodiscard]] Result<void> skip(std::size_t count);
    /// Moves to an absolute position within the span; position == size is allowed (nothing left to read).
    [[nodiscard]] Result<void> seek(std::size_t position);

    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_position; }
    bool at_end() const { return m_position == m_bytes.size(); }
    std::uint64_t absolute_offset() const { return m_base_offset + m_position; }

private:
    bool has(std::size_t count) const { return count <= remaining(); }
    [[nodiscard]] tl::unexpected<Error> truncated(std::size_t wanted) const;

    Bytes m_bytes;
    std::size_t m_position { 0 }; // invariant: m_position <= m_bytes.size()
    std::uint64_t m_base_offset { 0 };
};

/// Fixed-offset field reads on a span: Truncated when the field does not lie wholly inside it.
[[nodiscard]] Result<std::uint8_t> read_u8(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint16_t> read_u16_le(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint32_t> read_u32_le(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint64_t> read_u64_le(Bytes bytes, std::size_t offset);

/// Little-endian assembly of exactly width (1..8) bytes at p; the caller has checked the bounds.
[[nodiscard]] constexpr std::uint64_t load_le(const std::uint8_t* p, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

} // namespace quillmar::core
