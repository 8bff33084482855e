// Bounds-checked little-endian reading of bytes from disk.
#include "core/byte_reader.h"

#include <fmt/format.h>

namespace quillmar::core {

tl::unexpected<Error> ByteReader::truncated(std::size_t wanted) const
{
    return fail(ErrorCode::Truncated,
        fmt::format("read of {} bytes at 0x{:x} runs past end 0x{:x}", wanted, absolute_offset(),
            m_base_offset + m_bytes.size()));
}

Result<std::uint64_t> ByteReader::uint_le(std::size_t width)
{
    if (width == 0 || width > 8)
        return fail(ErrorCode::InvalidArgument, fmt::format("integer width {} at 0x{:x} is not 1..8", width,
                                                    absolute_offset()));
    if (!has(width))
        return truncated(width);
    const std::uint64_t value = load_le(m_bytes.data() + m_position, width);
    m_position += width;
    return value;
}

Result<std::int64_t> ByteReader::int_le(std::size_t width)
{
    const std::uint64_t raw = TRY(uint_le(width));
    if (width == 8)
        return static_cast<std::int64_t>(raw);
    // Sign-extend from the top bit of the last byte read.
    const std::uint64_t sign_bit = std::uint64_t { 1 } << (8 * width - 1);
    if ((raw & sign_bit) == 0)
        return static_cast<std::int64_t>(raw);
    const std::uint64_t extended = raw | ~((sign_bit << 1) - 1);
    return static_cast<std::int64_t>(extended);
}

Result<std::uint8_t> ByteReader::u8()
{
    return uint_le(1).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); });
}

Result<std::uint16_t> ByteReader::u16_le()
{
    return uint_le(2).map([](std::uint64_t v) { return static_cast<std::uint16_t>(v); });
}

Result<std::uint32_t> ByteReader::u32_le()
{
    return uint_le(4).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

Result<std::uint64_t> ByteReader::u64_le()
{
    return uint_le(8);
}

Result<Bytes> ByteReader::bytes(std::size_t count)
{
    if (!has(count))
        return truncated(count);
    const Bytes view = m_bytes.subspan(m_position, count);
    m_position += count;
    return view;
}

Result<ByteReader> ByteReader::sub(std::size_t count)
{
    const std::uint64_t base = absolute_offset();
    const Bytes view = TRY(bytes(count));
    return ByteReader(view, base);
}

Result<void> ByteReader::skip(std::size_t count)
{
    if (!has(count))
        return truncated(count);
    m_position += count;
    return {};
}

Result<void> ByteReader::seek(std::size_t position)
{
    if (position > m_bytes.size())
        return fail(ErrorCode::OutOfRange, fmt::format("seek to 0x{:x} past end 0x{:x}", m_base_offset + position,
                                               m_base_offset + m_bytes.size()));
    m_position = position;
    return {};
}

static Result<std::uint64_t> read_field(Bytes bytes, std::size_t offset, std::size_t width)
{
    if (offset > bytes.size() || width > bytes.size() - offset)
        return fail(ErrorCode::Truncated,
            fmt::format("field of {} bytes at 0x{:x} runs past end 0x{:x}", width, offset, bytes.size()));
    return load_le(bytes.data() + offset, width);
}

Result<std::uint8_t> read_u8(Bytes bytes, std::size_t offset)
{
    return read_field(bytes, offset, 1).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); });
}

Result<std::uint16_t> read_u16_le(Bytes bytes, std::size_t offset)
{
    return read_field(bytes, offset, 2).map([](std::uint64_t v) { return static_cast<std::uint16_t>(v); });
}

Result<std::uint32_t> read_u32_le(Bytes bytes, std::size_t offset)
{
    return read_field(bytes, offset, 4).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

Result<std::uint64_t> read_u64_le(Bytes bytes, std::size_t offset)
{
    return read_field(bytes, offset, 8);
}

} // namespace quillmar::core
