// FILE records of the master file table: header fields, the update-sequence fix-up, the attribute walk and the
// readers of resident values, run lists and attribute lists. Everything here works on borrowed record bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "ntfs/data_runs.h"

namespace quillmar::ntfs {

namespace attribute_type {
constexpr std::uint32_t attribute_list = 0x20;
constexpr std::uint32_t file_name = 0x30;
constexpr std::uint32_t data = 0x80;
constexpr std::uint32_t index_root = 0x90;
constexpr std::uint32_t bitmap = 0xB0;
constexpr std::uint32_t end_marker = 0xFFFFFFFF;
} // namespace attribute_type

constexpr std::uint16_t record_flag_in_use = 0x0001;
constexpr std::uint16_t record_flag_directory = 0x0002;
/// Update-sequence fix-ups always stride 512 bytes, whatever the sector size.
constexpr std::size_t fixup_stride_bytes = 512;

[[nodiscard]] inline std::uint16_t load_u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(core::load_le(p, 2));
}
[[nodiscard]] inline std::uint32_t load_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(core::load_le(p, 4));
}
[[nodiscard]] inline std::uint64_t load_u64(const std::uint8_t* p)
{
    return core::load_le(p, 8);
}

/// True when the record begins with "FILE".
[[nodiscard]] bool has_file_signature(core::Bytes record);
/// True when the record begins with "FILE" or "BAAD" (a record the file system marked bad).
[[nodiscard]] bool has_record_signature(core::Bytes record);
/// Flags at offset 22 (bit 0 in use, bit 1 directory); 0 for a record shorter than 24 bytes.
[[nodiscard]] std::uint16_t record_flags(core::Bytes record);
/// Sequence number at offset 16; 0 for a record shorter than 24 bytes.
[[nodiscard]] std::uint16_t record_sequence_number(core::Bytes record);

/// Applies the update-sequence fix-up in place: array entry i + 1 replaces the last two bytes of 512-byte sector
/// i. Does nothing unless the record is at least 42 bytes, signed "FILE" or "BAAD", and its array (offset >= 42,
/// count >= 2) lies inside it. Stored values are not compared with the check value: a torn record is accepted.
void apply_fixup(std::span<std::uint8_t> record);

/// One attribute met by the walk; offset and length in bytes from the record start, wholly inside the record.
struct AttributeView {
    std::uint32_t type { 0 };
    std::size_t offset { 0 };
    std::size_t length { 0 };
    bool is_resident { true };
};

/// Walks the attributes from the offset at record offset 20. Stops when fewer than 24 bytes remain, at the end
/// marker, at a length below 24 or one that passes the record end. visit(AttributeView) returns false to stop.
/// Each step moves at least 24 bytes forward, so the walk always ends.
template <typename Visit> void for_each_attribute(core::Bytes record, Visit&& visit)
{
    if (record.size() < 22)
        return;
    std::size_t offset = load_u16(record.data() + 20);
    while (offset <= record.size() && record.size() - offset >= 24) {
        const std::uint8_t* attribute = record.data() + offset;
        std::uint32_t const type = load_u32(attribute);
        if (type == attribute_type::end_marker)
            return;
        std::uint32_t const length = load_u32(attribute + 4);
        if (length < 24 || length > record.size() - offset)
            return;
        if (!visit(AttributeView { type, offset, length, attribute[8] == 0 }))
            return;
        offset += length;
    }
}

/// The value of a resident attribute as a view into the record: value offset (u16 at 20) and length (u32 at 16)
/// from the attribute start; none when the value passes the record end.
[[nodiscard]] std::optional<core::Bytes> resident_value_of(core::Bytes record, const AttributeView& attribute);

/// A copy of the value of the first resident attribute of the type that fits in the record; none for a record
/// shorter than 48 bytes or when no such attribute fits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> resident_attr_value(core::Bytes record, std::uint32_t type);

/// The run list of the record's non-resident $DATA stream. Among several non-resident $DATA attributes that yield
/// runs, the one with the largest data size wins (the later one among equals). None when none yields runs or the
/// record is shorter than 22 bytes.
[[nodiscard]] std::optional<DataRunList> decode_data_runs(core::Bytes record);

/// Record numbers (48-bit) listed by the record's resident $ATTRIBUTE_LIST, in order with duplicates; empty
/// when there is none.
[[nodiscard]] std::vector<std::uint64_t> attribute_list_refs(core::Bytes record);

} // namespace quillmar::ntfs
