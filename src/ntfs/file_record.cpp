// FILE record header fields, fix-up and attribute readers.
#include "ntfs/file_record.h"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "ntfs/frn.h"

namespace quillmar::ntfs {

namespace {

// The update sequence array follows the header fields; 0x2a is the earliest place any version of the format puts
// it, so an array offset below it points into the header.
constexpr std::size_t earliest_update_sequence_array = 0x2a;
// Records shorter than this hold no attribute worth reading.
constexpr std::size_t smallest_record_with_values = 48;

// Reads the fields in their on-disk order through a reader bounded to this attribute, so a field
// past the attribute's end fails instead of picking up bytes of the next one. The errors do not
// say which attribute failed; decode_non_resident_attribute adds that.
core::Result<NonResidentAttribute> read_non_resident_fields(core::Bytes record, const AttributeView& attribute)
{
    core::ByteReader reader = TRY(attribute_reader(record, attribute));
    TRY_VOID(reader.skip(attribute_common_header_bytes));
    NonResidentAttribute fields;
    fields.lowest_vcn = TRY(reader.u64_le());
    fields.highest_vcn = TRY(reader.u64_le());
    fields.mapping_pairs_offset = TRY(reader.u16_le());
    fields.compression_unit = TRY(reader.u16_le());
    // Steps over the reserved bytes at 0x24; without this both sizes would be read four bytes too
    // early.
    TRY_VOID(reader.skip(4));
    fields.allocated_size = TRY(reader.u64_le());
    fields.data_size = TRY(reader.u64_le());
    // A header of 0x38 bytes ends right after data_size. The 0 then left here looks the same as a
    // stored 0, so a caller that must tell them apart has to test the attribute length again, as
    // decode_data_runs does.
    if (attribute.length >= non_resident_full_header_bytes)
        fields.initialized_size = TRY(reader.u64_le());
    return fields;
}

} // namespace

namespace detail {

core::Error record_header_cut_short(std::size_t record_bytes)
{
    return { core::ErrorCode::Truncated,
        fmt::format(
            "record header of 0x{:x} bytes runs past record end 0x{:x}", file_record_header_bytes, record_bytes) };
}

// Used only for an offset strictly beyond the end. One equal to the record size passes that test
// and is reported by attribute_header_cut_short with 0 bytes present.
core::Error first_attribute_past_record_end(std::size_t offset, std::size_t record_bytes)
{
    return { core::ErrorCode::OutOfRange,
        fmt::format("first attribute at 0x{:x} lies past record end 0x{:x}", offset, record_bytes) };
}

// The offset is the walk's reader position, never past the record end, so the subtraction cannot
// wrap: offset 0x3f0 in a 0x400-byte record reports 16 present.
core::Error attribute_header_cut_short(std::size_t offset, std::size_t record_bytes)
{
    return { core::ErrorCode::Truncated,
        fmt::format("attribute at 0x{:x}: no end marker, and its header of 0x{:x} bytes runs past record end 0x{:x} "
                    "({} present)",
            offset, smallest_attribute_bytes, record_bytes, record_bytes - offset) };
}

core::Error attribute_shorter_than_header(std::size_t offset, std::uint32_t length)
{
    return { core::ErrorCode::Corrupt,
        fmt::format("attribute at 0x{:x} length 0x{:x} is shorter than an attribute header (0x{:x})", offset, length,
            smallest_attribute_bytes) };
}

core::Error attribute_past_record_end(std::size_t offset, std::uint32_t length, std::size_t record_bytes)
{
    return { core::ErrorCode::Truncated,
        fmt::format("attribute at 0x{:x} length 0x{:x} runs past record end 0x{:x}", offset, length, record_bytes) };
}

} // namespace detail

bool has_file_signature(core::Bytes record)
{
    return record.size() >= 4 && std::memcmp(record.data(), "FILE", 4) == 0;
}

bool has_record_signature(core::Bytes record)
{
    return record.size() >= 4
        && (std::memcmp(record.data(), "FILE", 4) == 0 || std::memcmp(record.data(), "BAAD", 4) == 0);
}

std::uint16_t record_flags(core::Bytes record)
{
    // Tested before decoding so that a short record costs no formatted error text, which would be
    // thrown away here. The resulting 0 cannot be told from a stored 0.
    if (record.size() < file_record_header_bytes)
        return 0;
    const auto header = decode_file_record_header(record);
    return header ? header->flags : 0;
}

std::uint16_t record_sequence_number(core::Bytes record)
{
    if (record.size() < file_record_header_bytes)
        return 0;
    const auto header = decode_file_record_header(record);
    return header ? header->sequence_number : 0;
}

// Has to run before attributes are read from a raw record: until then the last two bytes of each
// sector hold the check value, not the data that belongs there.
void apply_fixup(std::span<std::uint8_t> record)
{
    std::size_t const length = record.size();
    if (length < earliest_update_sequence_array || !has_record_signature(record))
        return;
    const auto header = decode_file_record_header(record);
    if (!header)
        return;
    std::size_t const array_offset = header->update_sequence_offset;
    std::size_t const count = header->update_sequence_count;
    // The count includes the check value, so below 2 there is nothing to restore. Both operands
    // come from 16-bit fields, so the sum cannot overflow. With offset 0x30 and count 3 the array
    // ends at 0x36.
    if (array_offset < earliest_update_sequence_array || count < 2 || array_offset + 2 * count > length)
        return;
    apply_update_sequence(record, array_offset, count);
}

void apply_update_sequence(std::span<std::uint8_t> block, std::size_t array_offset, std::size_t count)
{
    std::size_t const sectors = block.size() / fixup_stride_bytes;
    // Written as i + 1 < count so that a count of 0 does not wrap. The second bound keeps surplus
    // entries from writing past the block.
    for (std::size_t i = 0; i + 1 < count && i < sectors; ++i) {
        std::size_t const target = fixup_stride_bytes * i + fixup_stride_bytes - 2;
        // The extra 2 skips the check value. For i = 1 and an array at 0x30, bytes 0x34 and 0x35
        // go to 1022 and 1023.
        std::size_t const source = array_offset + 2 + 2 * i;
        block[target] = block[source];
        block[target + 1] = block[source + 1];
    }
}

core::Result<NonResidentAttribute> decode_non_resident_attribute(core::Bytes record, const AttributeView& attribute)
{
    return read_non_resident_fields(record, attribute).map_error([&](core::Error error) {
        return core::in_context(fmt::format("attribute at 0x{:x}", attribute.offset), std::move(error));
    });
}

core::Result<core::ByteReader> mapping_pairs_of(
    core::Bytes record, const AttributeView& attribute, const NonResidentAttribute& fields)
{
    // An offset equal to the length is refused too, since it would leave no byte to decode.
    if (fields.mapping_pairs_offset >= attribute.length)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("attribute at 0x{:x}: mapping pairs at 0x{:x} lie outside its length 0x{:x}", attribute.offset,
                fields.mapping_pairs_offset, attribute.length));
    core::ByteReader reader = TRY(attribute_reader(record, attribute));
    TRY_VOID(reader.skip(fields.mapping_pairs_offset));
    return reader.sub(reader.remaining());
}

core::Result<core::Bytes> resident_value_of(core::Bytes record, const AttributeView& attribute)
{
    const ResidentAttribute fields = TRY(decode_resident_attribute(record, attribute));
    std::uint64_t const start = attribute.offset + std::uint64_t { fields.value_offset };
    // The start is compared first so that the subtraction cannot wrap. In a 0x400-byte record, an
    // attribute at 0x3e0 with value offset 0x18 starts its value at 0x3f8, leaving room for at
    // most 8 bytes.
    if (start > record.size() || fields.value_length > record.size() - start)
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("attribute at 0x{:x}: value at 0x{:x} length 0x{:x} runs past record end 0x{:x}",
                attribute.offset, start, fields.value_length, record.size()));
    return record.subspan(static_cast<std::size_t>(start), fields.value_length);
}

core::Result<std::vector<std::uint8_t>> resident_attr_value(core::Bytes record, std::uint32_t type)
{
    if (record.size() < smallest_record_with_values)
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("record of 0x{:x} bytes is too short for attribute values", record.size()));
    // Optional rather than an empty span, so that a value of length 0 counts as found and ends the
    // search.
    std::optional<core::Bytes> found;
    const auto walk = for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != type || !attribute.is_resident)
            return true;
        // A value past the record end does not end the search: a later attribute of the type may fit.
        const auto value = resident_value_of(record, attribute);
        if (!value)
            return true;
        found = *value;
        return false;
    });
    if (found)
        return std::vector<std::uint8_t>(found->begin(), found->end());
    // A broken walk is reported as such, because the wanted attribute might lie beyond the damage;
    // NotFound is kept for a walk that reached the end marker.
    if (!walk)
        return core::fail(walk.error());
    return core::fail(core::ErrorCode::NotFound, fmt::format("no resident attribute of type 0x{:x}", type));
}

core::Result<DataRunList> decode_data_runs(core::Bytes record)
{
    std::optional<DataRunList> best;
    std::optional<core::Error> first_failure;
    // Keeps the earliest error; later ones are dropped.
    auto note = [&](core::Error error) {
        if (!first_failure)
            first_failure = std::move(error);
    };
    const auto walk = for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::data || attribute.is_resident)
            return true;
        const auto fields = decode_non_resident_attribute(record, attribute);
        if (!fields) {
            note(fields.error());
            return true;
        }
        auto pairs = mapping_pairs_of(record, attribute, *fields);
        if (!pairs) {
            note(pairs.error());
            return true;
        }
        DataRunList candidate { fields->data_size, {} };
        // When the header is too short for the field, the list keeps its own default; copying the
        // 0 would claim that no byte of the stream was initialized.
        if (attribute.length >= non_resident_full_header_bytes)
            candidate.initialized_size = fields->initialized_size;
        // A damaged pair ends the list; the runs before it still say where the stream's start lies.
        if (auto decoded = decode_mapping_pairs(*pairs, candidate.runs); !decoded)
            note(decoded.error());
        // Without runs a candidate does not compete, so a large data size alone cannot displace a
        // stream whose clusters are known.
        if (candidate.runs.empty())
            return true;
        // With sizes 4096, 8192 and 8192 the third is kept.
        if (!best || candidate.data_size >= best->data_size)
            best = std::move(candidate);
        return true;
    });
    // Usable runs outweigh any error noted on the way, including a walk that broke off later.
    if (best)
        return std::move(*best);
    // Noted last, so an error from an attribute visited earlier takes precedence.
    if (!walk)
        note(walk.error());
    if (first_failure)
        return core::fail(std::move(*first_failure));
    return core::fail(core::ErrorCode::NotFound, "no non-resident $DATA attribute with runs");
}

// Takes the reader by value, which lets attribute_list_refs decode an entry and then advance its
// own reader by the entry's full length.
core::Result<AttributeListEntry> decode_attribute_list_entry(core::ByteReader reader)
{
    AttributeListEntry entry;
    entry.type = TRY(reader.u32_le());
    entry.record_length = TRY(reader.u16_le());
    entry.name_length = TRY(reader.u8());
    entry.name_offset = TRY(reader.u8());
    entry.lowest_vcn = TRY(reader.u64_le());
    entry.segment_reference = TRY(reader.u64_le());
    entry.attribute_id = TRY(reader.u16_le());
    return entry;
}

std::vector<std::uint64_t> attribute_list_refs(core::Bytes record)
{
    std::vector<std::uint64_t> refs;
    // This copy must stay alive for the whole loop, as the reader below works on its bytes. Any
    // failure, not just a missing list, gives an empty result.
    const auto value = resident_attr_value(record, attribute_type::attribute_list);
    if (!value)
        return refs;
    core::ByteReader list(*value);
    while (list.remaining() >= attribute_list_entry_bytes) {
        const auto entry = decode_attribute_list_entry(list);
        // The lower bound also guarantees progress: a length of 0 would decode the same entry
        // forever.
        if (!entry || entry->record_length < attribute_list_entry_bytes || entry->record_length > list.remaining())
            break;
        refs.push_back(frn_of(entry->segment_reference));
        // Moves by the stored length, not by 26, because a name or padding may follow the fixed
        // fields. Two entries of 0x20 bytes in a 0x40-byte value give two references.
        if (!list.skip(entry->record_length))
            break;
    }
    return refs;
}

} // namespace quillmar::ntfs
