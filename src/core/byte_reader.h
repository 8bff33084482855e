// Bounds-checked little-endian reading of bytes from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/result.h"

namespace quillmar::core {

using Bytes = std::span<const std::uint8_t>;

/// Little-endian assembly of exactly width (1..8) bytes at p; the caller has checked the bounds.
[[nodiscard]] constexpr std::uint64_t load_le(const std::uint8_t* p, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

/// load_le for a width known at compile time, written as one expression of shifted bytes, which compilers turn into
/// a single load; the caller has checked the bounds.
template <typename T> [[nodiscard, gnu::always_inline]] constexpr T load_le_fixed(const std::uint8_t* p)
{
    return [p]<std::size_t... Index>(std::index_sequence<Index...>)
    {
        return static_cast<T>(((static_cast<T>(p[Index]) << (8 * Index)) | ...));
    }
    (std::make_index_sequence<sizeof(T)>());
}

/// A cursor over a byte span. Every read checks the bounds first; a failed read returns Truncated and leaves the
/// position where it was. Offsets in messages are absolute: base_offset plus the position. The reads are always
/// inlined and build their error text out of line. A decoder that reads millions of records takes a fixed-size
/// block() and reads its fields with field_le(): one bounds check per block and no Result per field.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes, std::uint64_t base_offset = 0)
        : m_bytes(bytes)
        , m_base_offset(base_offset)
    {
    }

    [[nodiscard, gnu::always_inline]] Result<std::uint8_t> u8() { return fixed<std::uint8_t>(); }
    [[nodiscard, gnu::always_inline]] Result<std::uint16_t> u16_le() { return fixed<std::uint16_t>(); }
    [[nodiscard, gnu::always_inline]] Result<std::uint32_t> u32_le() { return fixed<std::uint32_t>(); }
    [[nodiscard, gnu::always_inline]] Result<std::uint64_t> u64_le() { return fixed<std::uint64_t>(); }

    /// An unsigned little-endian value of 1..8 bytes (run-list fields); width 0 or above 8 is InvalidArgument.
    [[nodiscard, gnu::always_inline]] Result<std::uint64_t> uint_le(std::size_t width)
    {
        if (width == 0 || width > 8)
            return bad_width(width);
        if (!has(width))
            return truncated(width);
        const std::uint64_t value = load_le(m_bytes.data() + m_position, width);
        m_position += width;
        return value;
    }

    /// A signed little-endian value of 1..8 bytes, sign-extended from its top byte.
    [[nodiscard]] Result<std::int64_t> int_le(std::size_t width);

    /// The next count bytes, as a view into the underlying span.
    [[nodiscard, gnu::always_inline]] Result<Bytes> bytes(std::size_t count)
    {
        if (!has(count))
            return truncated(count);
        const Bytes view = m_bytes.subspan(m_position, count);
        m_position += count;
        return view;
    }

    /// The next N bytes as a fixed-extent view, for a block of fields read with field_le(): one bounds check for
    /// the block and none for its fields.
    template <std::size_t N> [[nodiscard, gnu::always_inline]] Result<std::span<const std::uint8_t, N>> block()
    {
        if (!has(N))
            return truncated(N);
        const std::span<const std::uint8_t, N> view(m_bytes.data() + m_position, N);
        m_position += N;
        return view;
    }

    /// A reader limited to the next count bytes; this reader moves past them.
    [[nodiscard, gnu::always_inline]] Result<ByteReader> sub(std::size_t count)
    {
        if (!has(count))
            return truncated(count);
        const ByteReader limited(m_bytes.subspan(m_position, count), absolute_offset());
        m_position += count;
        return limited;
    }

    [[nodiscard, gnu::always_inline]] Result<void> skip(std::size_t count)
    {
        if (!has(count))
            return truncated(count);
        m_position += count;
        return {};
    }

    /// Moves to an absolute position within the span; position == size is allowed (nothing left to read).
    [[nodiscard, gnu::always_inline]] Result<void> seek(std::size_t position)
    {
        if (position > m_bytes.size())
            return seek_past_end(position);
        m_position = position;
        return {};
    }

    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_position; }
    bool at_end() const { return m_position == m_bytes.size(); }
    std::uint64_t absolute_offset() const { return m_base_offset + m_position; }
    /// The absolute offset just past the last byte: where the scope this reader covers ends, for messages.
    std::uint64_t absolute_end() const { return m_base_offset + m_bytes.size(); }

private:
    template <typename T> [[gnu::always_inline]] Result<T> fixed()
    {
        if (!has(sizeof(T)))
            return truncated(sizeof(T));
        const T value = load_le_fixed<T>(m_bytes.data() + m_position);
        m_position += sizeof(T);
        return value;
    }

    bool has(std::size_t count) const { return count <= remaining(); }
    [[nodiscard, gnu::cold]] tl::unexpected<Error> truncated(std::size_t wanted) const;
    [[nodiscard, gnu::cold]] tl::unexpected<Error> bad_width(std::size_t width) const;
    [[nodiscard, gnu::cold]] tl::unexpected<Error> seek_past_end(std::size_t position) const;

    Bytes m_bytes;
    std::size_t m_position { 0 }; // invariant: m_position <= m_bytes.size()
    std::uint64_t m_base_offset { 0 };
};

/// The little-endian T at Offset in a block taken with ByteReader::block(); a field outside the block does not
/// compile.
template <typename T, std::size_t Offset, std::size_t N>
[[nodiscard, gnu::always_inline]] constexpr T field_le(std::span<const std::uint8_t, N> block)
{
    static_assert(Offset + sizeof(T) <= N, "field outside its block");
    return load_le_fixed<T>(block.data() + Offset);
}

/// Fixed-offset field reads on a span: Truncated when the field does not lie wholly inside it.
[[nodiscard]] Result<std::uint8_t> read_u8(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint16_t> read_u16_le(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint32_t> read_u32_le(Bytes bytes, std::size_t offset);
[[nodiscard]] Result<std::uint64_t> read_u64_le(Bytes bytes, std::size_t offset);

} // namespace quillmar::core
