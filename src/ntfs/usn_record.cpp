// Change-journal record decoding.
#include "ntfs/usn_record.h"

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"
#include "ntfs/frn.h"

namespace quillmar::ntfs {

namespace {

// The fixed part of a version 3 record, up to its name offset field.
constexpr std::size_t usn_record_v3_min_bytes = 76;

// Field offsets by version: file reference, parent reference, reason, name length, name offset. Versions 3 and 4
// carry 128-bit references whose low 8 bytes are the NTFS reference.
struct FieldOffsets {
    std::size_t frn;
    std::size_t parent;
    std::size_t reason;
    std::size_t name_length;
    std::size_t name_offset;
};
// The last fields of versions 2 and 4 end within the 60 bytes read for each record, at 58 + 2 = 60
// and 48 + 4 = 52. Version 3 reaches 74 + 2 = 76, hence its longer read. The zeros of version 4
// mark name fields it does not have.
constexpr FieldOffsets v2_fields { 8, 16, 40, 56, 58 };
constexpr FieldOffsets v3_fields { 8, 24, 56, 72, 74 };
constexpr FieldOffsets v4_fields { 8, 24, 48, 0, 0 };

// Does no bounds check: offset + width must lie inside block, which the table above and the block
// sizes taken in parse_usn_record ensure.
std::uint64_t field(core::Bytes block, std::size_t offset, std::size_t width)
{
    return core::load_le(block.data() + offset, width);
}

} // namespace

core::Result<std::string> decode_usn_name(core::Bytes buffer, std::size_t record_offset, std::uint32_t record_length,
    std::uint16_t name_offset, std::uint16_t name_length)
{
    if (name_length == 0)
        return core::fail(
            core::ErrorCode::OutOfRange, fmt::format("USN record at 0x{:x}: name length 0", record_offset));
    // The name must end inside both the buffer and its own record, and checked sums keep a wrapped
    // value from passing. With a record at 0x100 of length 72, a name of 10 bytes at +60 spans
    // 0x13c to 0x146 and fits below the record end 0x148.
    const auto start = core::checked_add<std::uint64_t>(record_offset, name_offset);
    const auto end = start ? core::checked_add<std::uint64_t>(*start, name_length) : std::nullopt;
    const auto record_end = core::checked_add<std::uint64_t>(record_offset, record_length);
    if (!end || !record_end || *end > buffer.size() || *end > *record_end)
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("USN record at 0x{:x}: name at +0x{:x} of {} bytes runs past the record end 0x{:x} or the "
                        "buffer end 0x{:x}",
                record_offset, name_offset, name_length, record_end.value_or(~std::uint64_t { 0 }), buffer.size()));
    core::ByteReader reader(buffer);
    TRY_VOID(reader.seek(static_cast<std::size_t>(*start)));
    // A name is UTF-16: an odd last byte is no unit of it.
    const core::Bytes units = TRY(reader.bytes(name_length & ~std::uint16_t { 1 }));
    std::string name = core::utf16le_to_utf8(units);
    if (name.empty())
        return core::fail(core::ErrorCode::Corrupt, fmt::format("USN record at 0x{:x}: empty name", record_offset));
    return name;
}

core::Result<UsnRecord> parse_usn_record(core::Bytes buffer, std::size_t offset)
{
    core::ByteReader reader(buffer);
    TRY_VOID(reader.seek(offset));
    // Reading through a copy leaves reader at the record start, so remaining() counts from the
    // same point as record_length.
    core::ByteReader header = reader;
    const core::Bytes fixed = TRY(header.bytes(usn_record_min_bytes));
    const auto record_length = static_cast<std::uint32_t>(field(fixed, 0, 4));
    const auto major_version = static_cast<std::uint16_t>(field(fixed, 4, 2));
    if (record_length < usn_record_min_bytes)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("USN record at 0x{:x}: length {} below {}", offset, record_length, usn_record_min_bytes));
    if (record_length > reader.remaining())
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("USN record at 0x{:x}: length {} runs past the buffer end 0x{:x}", offset, record_length,
                buffer.size()));

    FieldOffsets fields {};
    core::Bytes block = fixed;
    switch (major_version) {
    case 2:
        fields = v2_fields;
        break;
    case 3: {
        // The name length and offset sit at 72 and 74, past the 60 bytes already read, so the
        // block is taken again from the record start.
        core::ByteReader longer = reader;
        block = TRY(longer.bytes(usn_record_v3_min_bytes));
        fields = v3_fields;
        break;
    }
    case 4:
        fields = v4_fields;
        break;
    default:
        return core::fail(
            core::ErrorCode::Unsupported, fmt::format("USN record at 0x{:x}: version {}", offset, major_version));
    }

    UsnRecord record;
    record.frn = frn_of(field(block, fields.frn, 8));
    record.parent = frn_of(field(block, fields.parent, 8));
    record.reason = static_cast<std::uint32_t>(field(block, fields.reason, 4));
    record.record_length = record_length;
    record.major_version = major_version;
    // With both name offsets 0, a version 4 record would have the low bytes of its length read as
    // a name. Its name stays empty instead, while a bad name in version 2 or 3 fails the whole
    // record.
    if (major_version != 4) {
        const auto name_length = static_cast<std::uint16_t>(field(block, fields.name_length, 2));
        const auto name_offset = static_cast<std::uint16_t>(field(block, fields.name_offset, 2));
        record.name = TRY(decode_usn_name(buffer, offset, record_length, name_offset, name_length));
    }
    return record;
}

} // namespace quillmar::ntfs
