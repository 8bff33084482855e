// FILE records of the master file table: the record header, the update-sequence fix-up, the attribute walk and the
// readers of resident values, run lists and attribute lists. Everything here works on borrowed record bytes and
// reads them through core::ByteReader; offsets in error texts are offsets in the record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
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

/// The fixed start of every FILE record (offsets from the record start).
struct FileRecordHeader {
    std::uint32_t signature { 0 }; // 0x00 "FILE", or "BAAD" for a record the file system marked bad
    std::uint16_t update_sequence_offset { 0 }; // 0x04
    std::uint16_t update_sequence_count { 0 }; // 0x06 the check value and one entry per 512 bytes
    std::uint64_t logfile_sequence_number { 0 }; // 0x08
    std::uint16_t sequence_number { 0 }; // 0x10
    std::uint16_t hard_link_count { 0 }; // 0x12
    std::uint16_t first_attribute_offset { 0 }; // 0x14
    std::uint16_t flags { 0 }; // 0x16 record_flag_in_use, record_flag_directory
};
constexpr std::size_t file_record_header_bytes = 0x18;
/// Where an extension record names its base record (a file reference, u64); past the header above.
constexpr std::size_t base_record_reference_offset = 0x20;

/// The common header of every attribute (offsets from the attribute start).
struct AttributeHeader {
    std::uint32_t type { 0 }; // 0x00
    std::uint32_t length { 0 }; // 0x04 the whole attribute, header included
    std::uint8_t non_resident { 0 }; // 0x08
    std::uint8_t name_length { 0 }; // 0x09 in UTF-16 units
    std::uint16_t name_offset { 0 }; // 0x0a
    std::uint16_t flags { 0 }; // 0x0c
    std::uint16_t attribute_id { 0 }; // 0x0e
};
constexpr std::size_t attribute_common_header_bytes = 0x10;
/// The smallest whole attribute: the common header and the resident fields.
constexpr std::size_t smallest_attribute_bytes = 0x18;

/// The fields of a resident attribute after the common header (offsets from the attribute start).
struct ResidentAttribute {
    std::uint32_t value_length { 0 }; // 0x10
    std::uint16_t value_offset { 0 }; // 0x14 from the attribute start
    std::uint8_t indexed_flag { 0 }; // 0x16
};

/// The fields of a non-resident attribute after the common header (offsets from the attribute start).
struct NonResidentAttribute {
    std::uint64_t lowest_vcn { 0 }; // 0x10
    std::uint64_t highest_vcn { 0 }; // 0x18
    std::uint16_t mapping_pairs_offset { 0 }; // 0x20 from the attribute start
    std::uint16_t compression_unit { 0 }; // 0x22
    std::uint64_t allocated_size { 0 }; // 0x28 after 4 reserved bytes at 0x24
    std::uint64_t data_size { 0 }; // 0x30
    std::uint64_t initialized_size { 0 }; // 0x38
};
/// A non-resident header holds at least the fields up to the data size (0x38 bytes); this long, it holds the
/// initialised size too.
constexpr std::size_t non_resident_full_header_bytes = 0x40;

/// One attribute met by the walk; offset and length in bytes from the record start, wholly inside the record.
struct AttributeView {
    std::uint32_t type { 0 };
    std::size_t offset { 0 };
    std::size_t length { 0 };
    bool is_resident { true };
};

/// True when the record begins with "FILE".
[[nodiscard]] bool has_file_signature(core::Bytes record);
/// True when the record begins with "FILE" or "BAAD" (a record the file system marked bad).
[[nodiscard]] bool has_record_signature(core::Bytes record);
/// The flags (bit 0 in use, bit 1 directory); 0 for a record shorter than its 24-byte header.
[[nodiscard]] std::uint16_t record_flags(core::Bytes record);
/// The sequence number; 0 for a record shorter than its 24-byte header.
[[nodiscard]] std::uint16_t record_sequence_number(core::Bytes record);

/// Applies the update-sequence fix-up in place: array entry i + 1 replaces the last two bytes of 512-byte sector
/// i. Does nothing unless the record is at least 42 bytes, signed "FILE" or "BAAD", and its array (offset >= 42,
/// count >= 2) lies inside it. Stored values are not compared with the check value: a torn record is accepted.
void apply_fixup(std::span<std::uint8_t> record);

/// The fix-up itself, for any multi-sector block whose header names an array of count entries at array_offset
/// (the caller has checked that it lies inside the block): entry i + 1 replaces the last two bytes of sector i, for
/// every whole 512-byte sector of the block that has an entry.
void apply_update_sequence(std::span<std::uint8_t> block, std::size_t array_offset, std::size_t count);

namespace detail {
// The walk's failures, built out of line and only when they happen.
[[nodiscard]] core::Error record_header_cut_short(std::size_t record_bytes);
[[nodiscard]] core::Error first_attribute_past_record_end(std::size_t offset, std::size_t record_bytes);
[[nodiscard]] core::Error attribute_header_cut_short(std::size_t offset, std::size_t record_bytes);
[[nodiscard]] core::Error attribute_shorter_than_header(std::size_t offset, std::uint32_t length);
[[nodiscard]] core::Error attribute_past_record_end(std::size_t offset, std::uint32_t length, std::size_t record_bytes);
} // namespace detail

// The decoders the record scans run for every record read their fields from one fixed-size block each (one bounds
// check, none per field) and are inlined into their callers.

/// The record's header; Truncated for a record shorter than 24 bytes.
[[nodiscard, gnu::always_inline]] inline core::Result<FileRecordHeader> decode_file_record_header(core::Bytes record)
{
    if (record.size() < file_record_header_bytes)
        return core::fail(detail::record_header_cut_short(record.size()));
    core::ByteReader reader(record);
    const auto block = TRY(reader.block<file_record_header_bytes>());
    FileRecordHeader header;
    header.signature = core::field_le<std::uint32_t, 0x00>(block);
    header.update_sequence_offset = core::field_le<std::uint16_t, 0x04>(block);
    header.update_sequence_count = core::field_le<std::uint16_t, 0x06>(block);
    header.logfile_sequence_number = core::field_le<std::uint64_t, 0x08>(block);
    header.sequence_number = core::field_le<std::uint16_t, 0x10>(block);
    header.hard_link_count = core::field_le<std::uint16_t, 0x12>(block);
    header.first_attribute_offset = core::field_le<std::uint16_t, 0x14>(block);
    header.flags = core::field_le<std::uint16_t, 0x16>(block);
    return header;
}

/// The common header of the attribute at the reader's position; the reader moves past it.
[[nodiscard, gnu::always_inline]] inline core::Result<AttributeHeader> decode_attribute_header(core::ByteReader& reader)
{
    const auto block = TRY(reader.block<attribute_common_header_bytes>());
    AttributeHeader header;
    header.type = core::field_le<std::uint32_t, 0x00>(block);
    header.length = core::field_le<std::uint32_t, 0x04>(block);
    header.non_resident = core::field_le<std::uint8_t, 0x08>(block);
    header.name_length = core::field_le<std::uint8_t, 0x09>(block);
    header.name_offset = core::field_le<std::uint16_t, 0x0a>(block);
    header.flags = core::field_le<std::uint16_t, 0x0c>(block);
    header.attribute_id = core::field_le<std::uint16_t, 0x0e>(block);
    return header;
}

/// Walks the attributes from the record's first attribute offset; visit(AttributeView) returns false to stop.
/// Succeeds at the end marker or when visit stops the walk. Fails, after visiting every attribute before it, with
/// a located error: a record too short for its header, a first attribute past the record end, fewer than 24 bytes
/// left without an end marker, an attribute length below 24 or one that runs past the record end. Each step moves
/// at least 24 bytes forward, so the walk always ends.
template <typename Visit> [[nodiscard]] core::Result<void> for_each_attribute(core::Bytes record, Visit&& visit)
{
    const FileRecordHeader header = TRY(decode_file_record_header(record));
    if (header.first_attribute_offset > record.size())
        return core::fail(detail::first_attribute_past_record_end(header.first_attribute_offset, record.size()));
    core::ByteReader reader(record);
    TRY_VOID(reader.seek(header.first_attribute_offset));
    for (;;) {
        std::size_t const offset = reader.position();
        if (reader.remaining() < smallest_attribute_bytes) {
            // The end marker is only 8 bytes long and may sit in the record's last bytes.
            if (reader.remaining() >= 4 && TRY(reader.u32_le()) == attribute_type::end_marker)
                return {};
            return core::fail(detail::attribute_header_cut_short(offset, record.size()));
        }
        core::ByteReader fields = reader;
        const AttributeHeader attribute = TRY(decode_attribute_header(fields));
        if (attribute.type == attribute_type::end_marker)
            return {};
        if (attribute.length < smallest_attribute_bytes)
            return core::fail(detail::attribute_shorter_than_header(offset, attribute.length));
        if (attribute.length > reader.remaining())
            return core::fail(detail::attribute_past_record_end(offset, attribute.length, record.size()));
        if (!visit(AttributeView { attribute.type, offset, attribute.length, attribute.non_resident == 0 }))
            return {};
        TRY_VOID(reader.skip(attribute.length));
    }
}

/// A reader over exactly the attribute's bytes, whose offsets in messages are record offsets.
[[nodiscard, gnu::always_inline]] inline core::Result<core::ByteReader> attribute_reader(
    core::Bytes record, const AttributeView& attribute)
{
    core::ByteReader reader(record);
    TRY_VOID(reader.seek(attribute.offset));
    return reader.sub(attribute.length);
}

/// The resident fields of the attribute; Truncated when it is shorter than 24 bytes.
[[nodiscard, gnu::always_inline]] inline core::Result<ResidentAttribute> decode_resident_attribute(
    core::Bytes record, const AttributeView& attribute)
{
    core::ByteReader reader = TRY(attribute_reader(record, attribute));
    const auto block = TRY(reader.block<smallest_attribute_bytes>());
    ResidentAttribute resident;
    resident.value_length = core::field_le<std::uint32_t, 0x10>(block);
    resident.value_offset = core::field_le<std::uint16_t, 0x14>(block);
    resident.indexed_flag = core::field_le<std::uint8_t, 0x16>(block);
    return resident;
}

/// The non-resident fields of the attribute; Truncated when it is shorter than 56 bytes. initialized_size stays 0
/// when the attribute ends before it.
[[nodiscard]] core::Result<NonResidentAttribute> decode_non_resident_attribute(
    core::Bytes record, const AttributeView& attribute);

/// The attribute's mapping pairs: a reader from its mapping-pairs offset to its end, ready for
/// decode_mapping_pairs. OutOfRange when the offset is not inside the attribute.
[[nodiscard]] core::Result<core::ByteReader> mapping_pairs_of(
    core::Bytes record, const AttributeView& attribute, const NonResidentAttribute& fields);

/// The value of a resident attribute as a view into the record. The value is checked against the record's end, not
/// the attribute's: a value that spills into the next attribute has always been read whole. Truncated when it runs
/// past the record end.
[[nodiscard]] core::Result<core::Bytes> resident_value_of(core::Bytes record, const AttributeView& attribute);

/// A copy of the value of the first resident attribute of the type whose value fits in the record. Truncated for a
/// record shorter than 48 bytes; when none fits, the error that ended the walk early, else NotFound.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> resident_attr_value(core::Bytes record, std::uint32_t type);

/// The run list of the record's non-resident $DATA stream, with its data and initialized sizes. Among several
/// non-resident $DATA attributes that yield runs, the one with the largest data size wins (the later one among
/// equals); a run list damaged part-way yields the runs before the damage. When none yields runs: the first located
/// error met (a damaged attribute, header or run list), else NotFound.
[[nodiscard]] core::Result<DataRunList> decode_data_runs(core::Bytes record);

/// One entry of an $ATTRIBUTE_LIST value (offsets from the entry start).
struct AttributeListEntry {
    std::uint32_t type { 0 }; // 0x00
    std::uint16_t record_length { 0 }; // 0x04
    std::uint8_t name_length { 0 }; // 0x06
    std::uint8_t name_offset { 0 }; // 0x07
    std::uint64_t lowest_vcn { 0 }; // 0x08
    std::uint64_t segment_reference { 0 }; // 0x10 the record holding the attribute
    std::uint16_t attribute_id { 0 }; // 0x18
};
constexpr std::size_t attribute_list_entry_bytes = 0x1a;

/// The attribute list entry at the reader's position (the reader itself stays where it was); Truncated when fewer
/// than 26 bytes remain. The entry's length is not checked against what remains.
[[nodiscard]] core::Result<AttributeListEntry> decode_attribute_list_entry(core::ByteReader reader);

/// Record numbers (48-bit) listed by the record's resident $ATTRIBUTE_LIST, in order with duplicates; empty when
/// there is none. A damaged entry ends the list; the entries before it are kept.
[[nodiscard]] std::vector<std::uint64_t> attribute_list_refs(core::Bytes record);

} // namespace quillmar::ntfs
