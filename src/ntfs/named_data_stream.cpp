// Named $DATA streams across a file's records.
#include "ntfs/named_data_stream.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

// Non-resident attribute header: lowest VCN at 16, mapping-pairs offset at 32, data size at 48 (valid in the
// extent that starts at VCN 0); the header is 64 bytes long.
constexpr std::size_t non_resident_header_bytes = 64;
// Attribute list entry: type at 0, entry length at 4, name length (units) at 6, name offset at 7, lowest VCN at 8,
// the record holding the attribute at 16; 26 bytes before the name.
constexpr std::size_t list_entry_header_bytes = 26;
// Attribute lists are small; anything larger than this is damage.
constexpr std::uint64_t attribute_list_limit_bytes = 4 * 1024 * 1024;

struct Extent {
    std::uint64_t lowest_vcn { 0 };
    std::uint64_t data_size { 0 };
    std::vector<DataRun> runs;
};

// What the records of one file say about the stream.
struct StreamParts {
    std::optional<std::vector<std::uint8_t>> resident_value;
    std::vector<Extent> extents;
    std::optional<core::Error> first_error;

    void note(core::Error error)
    {
        if (!first_error)
            first_error = std::move(error);
    }
};

core::Error in_record(std::uint64_t number, std::size_t offset, core::Error error)
{
    error.message = fmt::format("record {} attribute at 0x{:x}: {}", number, offset, error.message);
    return error;
}

// A reader over exactly the attribute's bytes; messages give record offsets.
core::Result<core::ByteReader> attribute_bytes(core::Bytes record, const AttributeView& attribute)
{
    core::ByteReader reader(record);
    TRY_VOID(reader.seek(attribute.offset));
    return reader.sub(attribute.length);
}

bool units_equal(core::Bytes bytes, std::u16string_view name)
{
    if (bytes.size() != 2 * name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (core::load_le(bytes.data() + 2 * i, 2) != name[i])
            return false;
    }
    return true;
}

// Whether the attribute's name (length in units at 9, offset at 10) is name.
core::Result<bool> has_name(core::Bytes record, const AttributeView& attribute, std::u16string_view name)
{
    core::ByteReader reader = TRY(attribute_bytes(record, attribute));
    const core::Bytes header = TRY(reader.bytes(16));
    std::size_t const units = header[9];
    if (units != name.size())
        return false;
    TRY_VOID(reader.seek(static_cast<std::size_t>(core::load_le(header.data() + 10, 2))));
    const core::Bytes stored = TRY(reader.bytes(2 * units));
    return units_equal(stored, name);
}

core::Result<Extent> decode_extent(core::Bytes record, const AttributeView& attribute)
{
    core::ByteReader reader = TRY(attribute_bytes(record, attribute));
    core::ByteReader fields = reader;
    const core::Bytes header = TRY(fields.bytes(non_resident_header_bytes));
    Extent extent;
    extent.lowest_vcn = core::load_le(header.data() + 16, 8);
    extent.data_size = core::load_le(header.data() + 48, 8);
    const auto pairs_offset = static_cast<std::size_t>(core::load_le(header.data() + 32, 2));
    TRY_VOID(reader.seek(pairs_offset));
    const core::Bytes pairs = TRY(reader.bytes(reader.remaining()));
    extent.runs = decode_mapping_pairs(pairs);
    for (DataRun& run : extent.runs) {
        const auto vcn = core::checked_add(run.vcn, extent.lowest_vcn);
        if (!vcn)
            return core::fail(core::ErrorCode::Overflow,
                fmt::format("run at VCN {} + lowest VCN {} overflows", run.vcn, extent.lowest_vcn));
        run.vcn = *vcn;
    }
    return extent;
}

core::Result<std::vector<std::uint8_t>> resident_bytes(core::Bytes record, const AttributeView& attribute)
{
    const auto value = resident_value_of(record, attribute);
    if (!value)
        return core::fail(core::ErrorCode::Truncated, "resident value runs past the record end");
    return std::vector<std::uint8_t>(value->begin(), value->end());
}

// The attribute list's bytes, resident or read through its runs.
core::Result<std::vector<std::uint8_t>> attribute_list_bytes(
    const MftReader& mft, core::Bytes record, const AttributeView& attribute)
{
    if (attribute.is_resident)
        return resident_bytes(record, attribute);
    const Extent extent = TRY(decode_extent(record, attribute));
    if (extent.data_size > attribute_list_limit_bytes)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("attribute list of {} bytes exceeds {}", extent.data_size, attribute_list_limit_bytes));
    auto bytes
        = read_runs_range(mft.source(), mft.source().geometry.bytes_per_cluster, extent.runs, 0, extent.data_size);
    if (!bytes)
        return core::fail(core::ErrorCode::Io, "attribute list cannot be read from the volume");
    return std::move(*bytes);
}

// Adds what one record holds of the stream; returns the record's attribute list when asked for and present.
std::optional<std::vector<std::uint8_t>> collect_from_record(const MftReader& mft, std::uint64_t number,
    core::Bytes record, std::u16string_view name, StreamParts& parts, bool want_list)
{
    std::optional<std::vector<std::uint8_t>> list;
    for_each_attribute(record, [&](const AttributeView& attribute) {
        if (want_list && attribute.type == attribute_type::attribute_list && !list) {
            auto bytes = attribute_list_bytes(mft, record, attribute);
            if (bytes)
                list = std::move(*bytes);
            else
                parts.note(in_record(number, attribute.offset, bytes.error()));
            return true;
        }
        if (attribute.type != attribute_type::data)
            return true;
        const auto named = has_name(record, attribute, name);
        if (!named) {
            parts.note(in_record(number, attribute.offset, named.error()));
            return true;
        }
        if (!*named)
            return true;
        if (attribute.is_resident) {
            auto value = resident_bytes(record, attribute);
            if (value && !parts.resident_value)
                parts.resident_value = std::move(*value);
            else if (!value)
                parts.note(in_record(number, attribute.offset, value.error()));
            return true;
        }
        auto extent = decode_extent(record, attribute);
        if (extent)
            parts.extents.push_back(std::move(*extent));
        else
            parts.note(in_record(number, attribute.offset, extent.error()));
        return true;
    });
    return list;
}

// The records other than the base one that the list names for the stream, in list order, each once.
core::Result<std::vector<std::uint64_t>> extension_records(
    core::Bytes list, std::uint64_t base_number, std::u16string_view name)
{
    std::vector<std::uint64_t> records;
    std::unordered_set<std::uint64_t> seen { base_number };
    core::ByteReader reader(list);
    while (reader.remaining() >= list_entry_header_bytes) {
        std::size_t const at = reader.position();
        core::ByteReader fields = reader;
        const core::Bytes header = TRY(fields.bytes(list_entry_header_bytes));
        const auto type = static_cast<std::uint32_t>(core::load_le(header.data(), 4));
        const auto length = static_cast<std::size_t>(core::load_le(header.data() + 4, 2));
        if (length < list_entry_header_bytes)
            return core::fail(core::ErrorCode::Corrupt,
                fmt::format("attribute list entry at 0x{:x}: length {} below {}", at, length, list_entry_header_bytes));
        core::ByteReader entry = TRY(reader.sub(length));
        if (type != attribute_type::data)
            continue;
        TRY_VOID(entry.seek(header[7]));
        const core::Bytes entry_name = TRY(entry.bytes(2 * std::size_t { header[6] }));
        if (!units_equal(entry_name, name))
            continue;
        std::uint64_t const record = frn_of(core::load_le(header.data() + 16, 8));
        if (seen.insert(record).second)
            records.push_back(record);
    }
    return records;
}

} // namespace

core::Result<NamedDataStream> read_named_data_stream(
    const MftReader& mft, std::uint64_t base_number, core::Bytes base_record, std::u16string_view name)
{
    StreamParts parts;
    const auto list = collect_from_record(mft, base_number, base_record, name, parts, true);
    if (list) {
        const auto extensions = extension_records(*list, base_number, name);
        if (!extensions)
            parts.note(core::Error { extensions.error().code,
                fmt::format("record {} attribute list: {}", base_number, extensions.error().message) });
        for (std::uint64_t number : extensions.value_or(std::vector<std::uint64_t> {})) {
            const auto record = mft.read_record(number);
            // An extension record names its base at offset 32; a reused record no longer belongs to this file.
            if (!record || record->size() < 40 || frn_of(load_u64(record->data() + 32)) != base_number) {
                parts.note(core::Error { core::ErrorCode::NotFound,
                    fmt::format(
                        "record {}: extension record {} of the stream is not readable as one", base_number, number) });
                continue;
            }
            (void)collect_from_record(mft, number, *record, name, parts, false);
        }
    }

    NamedDataStream stream;
    if (parts.resident_value) {
        stream.resident_value = std::move(parts.resident_value);
        return stream;
    }
    if (parts.extents.empty()) {
        if (parts.first_error)
            return core::fail(*parts.first_error);
        return core::fail(
            core::ErrorCode::NotFound, fmt::format("record {} has no $DATA stream of that name", base_number));
    }
    std::stable_sort(parts.extents.begin(), parts.extents.end(),
        [](const Extent& a, const Extent& b) { return a.lowest_vcn < b.lowest_vcn; });
    for (Extent& extent : parts.extents) {
        if (extent.lowest_vcn == 0)
            stream.runs.data_size = extent.data_size;
        stream.runs.runs.insert(stream.runs.runs.end(), extent.runs.begin(), extent.runs.end());
    }
    return stream;
}

} // namespace quillmar::ntfs
