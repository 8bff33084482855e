// Named $DATA streams across a file's records.
#include "ntfs/named_data_stream.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

// Attribute lists are small; anything larger than this is damage.
constexpr std::uint64_t attribute_list_limit_bytes = 4 * 1024 * 1024;

// One attribute's share of a stream that may be split over several records. After decode_extent
// the runs carry VCNs of the whole stream, not of the attribute.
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

    // Later errors are dropped. A noted error reaches the caller only when neither a resident
    // value nor an extent was found; otherwise the stream is returned without it.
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

// Exact comparison, case included, of little-endian bytes with UTF-16 units: "$J" matches only the
// four bytes 24 00 4A 00. The size test comes first because it keeps every load in the loop inside
// bytes.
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

// Whether the attribute's name is name.
core::Result<bool> has_name(core::Bytes record, const AttributeView& attribute, std::u16string_view name)
{
    core::ByteReader reader = TRY(attribute_reader(record, attribute));
    // The header is decoded through a copy, so reader has not moved on when it seeks to the name.
    core::ByteReader fields = reader;
    const AttributeHeader header = TRY(decode_attribute_header(fields));
    // A different length settles the answer before the name is touched, so a bad name offset in an
    // attribute of another length is not reported as an error. The length counts units, hence
    // twice as many bytes are read below.
    if (header.name_length != name.size())
        return false;
    TRY_VOID(reader.seek(header.name_offset));
    const core::Bytes stored = TRY(reader.bytes(2 * std::size_t { header.name_length }));
    return units_equal(stored, name);
}

// Mapping pairs number their clusters from the start of their own attribute, so each run is moved
// up by the lowest VCN: with lowest VCN 100, runs at 0 and 8 become 100 and 108. Runs of several
// extents can then be joined into one list.
core::Result<Extent> decode_extent(core::Bytes record, const AttributeView& attribute)
{
    const NonResidentAttribute fields = TRY(decode_non_resident_attribute(record, attribute));
    const core::ByteReader pairs = TRY(mapping_pairs_of(record, attribute, fields));
    Extent extent;
    extent.lowest_vcn = fields.lowest_vcn;
    extent.data_size = fields.data_size;
    // A damaged pair ends the extent's runs; those before it are read like any.
    (void)decode_mapping_pairs(pairs, extent.runs);
    for (DataRun& run : extent.runs) {
        // An overflowing sum fails the whole extent, unlike a damaged pair, which only shortens
        // it.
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
    // The bytes are copied out because the stream outlives the record buffer; an extension record
    // is held for just one pass of the caller's loop.
    return std::vector<std::uint8_t>(value->begin(), value->end());
}

// The attribute list's bytes, resident or read through its runs.
core::Result<std::vector<std::uint8_t>> attribute_list_bytes(
    const MftReader& mft, core::Bytes record, const AttributeView& attribute)
{
    if (attribute.is_resident)
        return resident_bytes(record, attribute);
    const Extent extent = TRY(decode_extent(record, attribute));
    // The size comes from the record, so it is checked before it decides how much is read. Exactly
    // 4194304 bytes still pass.
    if (extent.data_size > attribute_list_limit_bytes)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("attribute list of {} bytes exceeds {}", extent.data_size, attribute_list_limit_bytes));
    return read_runs_range(mft.source(), mft.source().geometry.bytes_per_cluster, extent.runs, 0, extent.data_size)
        .map_error([](core::Error error) { return core::in_context("attribute list", std::move(error)); });
}

// Adds what one record holds of the stream; returns the record's attribute list when asked for and present.
std::optional<std::vector<std::uint8_t>> collect_from_record(const MftReader& mft, std::uint64_t number,
    core::Bytes record, std::u16string_view name, StreamParts& parts, bool want_list)
{
    // Stays empty when want_list is false, which is how extension records are read: a list inside
    // one of them is not followed.
    std::optional<std::vector<std::uint8_t>> list;
    // A walk that ends at damage keeps what the attributes before it gave.
    const auto walked = for_each_attribute(record, [&](const AttributeView& attribute) {
        // Once a list has been read, a further list attribute falls through to the type test below
        // and is skipped. If reading the first one failed, the next one is still tried.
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
            // An attribute whose name cannot be read may or may not belong to the stream. It is
            // noted and passed over, with the same return value as an attribute of another name.
            parts.note(in_record(number, attribute.offset, named.error()));
            return true;
        }
        if (!*named)
            return true;
        if (attribute.is_resident) {
            auto value = resident_bytes(record, attribute);
            // The first resident value wins. As the base record is collected before the extension
            // records, its value takes precedence over theirs.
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
    // Noted after the walk, so an error from a single attribute of this record takes precedence
    // over the one that ended the walk.
    if (!walked)
        parts.note(core::in_context(fmt::format("record {}", number), walked.error()));
    return list;
}

// A record too short to hold the reference counts as not belonging.
bool is_extension_of(core::Bytes record, std::uint64_t base_number)
{
    const auto base = core::read_u64_le(record, base_record_reference_offset);
    return base && frn_of(*base) == base_number;
}

// The records other than the base one that the list names for the stream, in list order, each once.
core::Result<std::vector<std::uint64_t>> extension_records(
    core::Bytes list, std::uint64_t base_number, std::u16string_view name)
{
    std::vector<std::uint64_t> records;
    // The base number is in the set from the start because that record has already been collected.
    // With base 40, entries naming 40, 57, 40, 61 and 57 give 57 and 61.
    std::unordered_set<std::uint64_t> seen { base_number };
    core::ByteReader reader(list);
    // A tail shorter than one fixed entry ends the loop without an error.
    while (reader.remaining() >= attribute_list_entry_bytes) {
        std::size_t const at = reader.position();
        const AttributeListEntry entry = TRY(decode_attribute_list_entry(reader));
        // One bad entry fails the whole list, including the records found before it, and the
        // caller then reads no extension records. A length of zero is caught here as well.
        if (entry.record_length < attribute_list_entry_bytes)
            return core::fail(core::ErrorCode::Corrupt,
                fmt::format("attribute list entry at 0x{:x}: length {} below {}", at, entry.record_length,
                    attribute_list_entry_bytes));
        core::ByteReader entry_bytes = TRY(reader.sub(entry.record_length));
        if (entry.type != attribute_type::data)
            continue;
        TRY_VOID(entry_bytes.seek(entry.name_offset));
        const core::Bytes entry_name = TRY(entry_bytes.bytes(2 * std::size_t { entry.name_length }));
        if (!units_equal(entry_name, name))
            continue;
        std::uint64_t const record = frn_of(entry.segment_reference);
        if (seen.insert(record).second)
            records.push_back(record);
    }
    return records;
}

} // namespace

core::Result<NamedDataStream> read_named_data_stream(
    const MftReader& mft, std::uint64_t base_number, core::Bytes base_record, std::u16string_view name)
{
    // Shared by all the records of the file: the base record fills it first, then each extension
    // record in list order.
    StreamParts parts;
    const auto list = collect_from_record(mft, base_number, base_record, name, parts, true);
    if (list) {
        const auto extensions = extension_records(*list, base_number, name);
        if (!extensions)
            parts.note(core::Error { extensions.error().code,
                fmt::format("record {} attribute list: {}", base_number, extensions.error().message) });
        // A list that failed to decode gives an empty vector here, so the stream is built from the
        // base record alone.
        for (std::uint64_t number : extensions.value_or(std::vector<std::uint64_t> {})) {
            const auto record = mft.read_record(number);
            // An extension record names its base at offset 32; a reused record no longer belongs to this file.
            const bool belongs = record && is_extension_of(*record, base_number);
            // An unreadable record and one that belongs to another file are treated alike: noted,
            // then skipped. Extents gathered from the other records still make a stream.
            if (!belongs) {
                parts.note(core::Error { core::ErrorCode::NotFound,
                    fmt::format(
                        "record {}: extension record {} of the stream is not readable as one", base_number, number) });
                continue;
            }
            (void)collect_from_record(mft, number, *record, name, parts, false);
        }
    }

    NamedDataStream stream;
    // A resident value is returned at once, even if extents were gathered too; runs is then left
    // as constructed.
    if (parts.resident_value) {
        stream.resident_value = std::move(parts.resident_value);
        return stream;
    }
    // With nothing gathered, a noted error is preferred to NotFound, since the damage may be what
    // hid the stream.
    if (parts.extents.empty()) {
        if (parts.first_error)
            return core::fail(*parts.first_error);
        return core::fail(
            core::ErrorCode::NotFound, fmt::format("record {} has no $DATA stream of that name", base_number));
    }
    // List order need not be VCN order: extents starting at 100 and 0 must be joined as 0, then
    // 100. Extents with the same lowest VCN stay in the order they were gathered.
    std::stable_sort(parts.extents.begin(), parts.extents.end(),
        [](const Extent& a, const Extent& b) { return a.lowest_vcn < b.lowest_vcn; });
    for (Extent& extent : parts.extents) {
        // NTFS keeps the stream's size in the extent that starts at VCN 0, so the sizes in later
        // extents are ignored. Without such an extent, data_size is left as constructed.
        if (extent.lowest_vcn == 0)
            stream.runs.data_size = extent.data_size;
        stream.runs.runs.insert(stream.runs.runs.end(), extent.runs.begin(), extent.runs.end());
    }
    return stream;
}

} // namespace quillmar::ntfs
