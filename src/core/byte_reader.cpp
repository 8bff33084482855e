// Bounds-checked little-endian reading of bytes from disk.
#include "core/byte_reader.h"

#include <fmt/format.h>

namespace quillmar::core {

// Holds the out-of-line side of reading: the error builders, signed integers and the fixed-offset
// reads on a bare span. The builders only describe a failure and leave the position alone; their
// offsets include the base offset, so a message from a sub-reader still points into the outer
// data. The read functions on a span have no base and count from its start.
tl::unexpected<Error> ByteReader::truncated(std::size_t wanted) const
{
    return fail(ErrorCode::Truncated,
        fmt::format("read of {} bytes at 0x{:x} runs past end 0x{:x} ({} present)", wanted, absolute_offset(),
            absolute_end(), remaining()));
}

tl::unexpected<Error> ByteReader::bad_width(std::size_t width) const
{
    return fail(
        ErrorCode::InvalidArgument, fmt::format("integer width {} at 0x{:x} is not 1..8", width, absolute_offset()));
}

tl::unexpected<Error> ByteReader::seek_past_end(std::size_t position) const
{
    return fail(
        ErrorCode::OutOfRange, fmt::format("seek to 0x{:x} past end 0x{:x}", m_base_offset + position, absolute_end()));
}

Result<std::int64_t> ByteReader::int_le(std::size_t width)
{
    // A bad width or too few bytes returns here, so width is 1..8 below and the sign bit's shift
    // stays in range.
    const std::uint64_t raw = TRY(uint_le(width));
    if (width == 8)
        return static_cast<std::int64_t>(raw);
    // Sign-extend from the top bit of the last byte read.
    const std::uint64_t sign_bit = std::uint64_t { 1 } << (8 * width - 1);
    if ((raw & sign_bit) == 0)
        return static_cast<std::int64_t>(raw);
    // Sets every bit above the field. For the single byte 0xFE the sign bit is 0x80 and the mask
    // ~0xFF, which gives -2.
    const std::uint64_t extended = raw | ~((sign_bit << 1) - 1);
    return static_cast<std::int64_t>(extended);
}

static Result<std::uint64_t> read_field(Bytes bytes, std::size_t offset, std::size_t width)
{
    // The offset is tested first so that the subtraction cannot wrap, and no sum of offset and
    // width can overflow. Four bytes at offset 6 of 8 fail, as 4 > 2.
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
