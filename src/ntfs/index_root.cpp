// $INDEX_ROOT entry walk.
#include "ntfs/index_root.h"

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"
#include "ntfs/file_name_value.h"

namespace quillmar::ntfs {

namespace {

// Decodes the index root held inside a directory's own record and turns its entries into a list of
// children. read_index_root_names picks the resident index root attributes and runs
// for_each_index_root_entry on each, which finds the first entry, checks each header against the
// record's end and hands the entry to a callback. That callback decodes the name and filters by
// record number. Errors from a walk are dropped there, so a damaged index still yields the entries
// visited before the damage.
constexpr std::uint64_t root_directory_frn = 5;

// The reader is a copy, so the caller's position does not move and its next seek starts from a
// known state. No field is checked here. The walk uses only first_entry_offset and checks it
// itself; index_length does not bound the walk.
core::Result<IndexRootHeader> decode_index_root_header(core::ByteReader reader)
{
    const auto block = TRY(reader.block<index_root_header_bytes>());
    IndexRootHeader header;
    header.indexed_attribute_type = core::field_le<std::uint32_t, 0x00>(block);
    header.collation_rule = core::field_le<std::uint32_t, 0x04>(block);
    header.index_block_size = core::field_le<std::uint32_t, 0x08>(block);
    header.clusters_per_index_block = core::field_le<std::uint8_t, 0x0c>(block);
    header.first_entry_offset = core::field_le<std::uint32_t, 0x10>(block);
    header.index_length = core::field_le<std::uint32_t, 0x14>(block);
    header.allocated_length = core::field_le<std::uint32_t, 0x18>(block);
    header.node_flags = core::field_le<std::uint8_t, 0x1c>(block);
    return header;
}

// The name of an entry's key, when its parent is a known directory and it is not a DOS name.
std::optional<std::string> known_parent_name(core::Bytes key, std::size_t key_offset, const FrnSet& directory_set)
{
    // The parent is matched by record number alone, with its sequence number masked off, so the
    // set must hold plain record numbers to match here.
    const auto value = decode_file_name_value(core::ByteReader(key, key_offset));
    if (!value || !directory_set.contains(frn_of(value->parent_reference))
        || value->name_namespace == dos_name_namespace)
        return std::nullopt;
    std::string decoded = core::utf16le_to_utf8(value->name);
    // An empty text counts as no name, so a caller that sees a name can rely on it having at least
    // one byte.
    if (decoded.empty())
        return std::nullopt;
    return decoded;
}

} // namespace

core::Result<IndexEntryHeader> decode_index_entry_header(core::ByteReader reader)
{
    const auto block = TRY(reader.block<index_entry_header_bytes>());
    IndexEntryHeader header;
    header.file_reference = core::field_le<std::uint64_t, 0x00>(block);
    header.entry_length = core::field_le<std::uint16_t, 0x08>(block);
    header.key_length = core::field_le<std::uint16_t, 0x0a>(block);
    header.flags = core::field_le<std::uint16_t, 0x0c>(block);
    return header;
}

core::Result<void> for_each_index_root_entry(
    core::Bytes record, const AttributeView& attribute, const std::function<bool(const IndexEntryView&)>& visit)
{
    const ResidentAttribute fields = TRY(decode_resident_attribute(record, attribute));
    // Both offsets are widened to 64 bits before the sum. With the attribute at 0x100 and a value
    // offset of 0x20, the value starts at 0x120.
    std::uint64_t const value_start = attribute.offset + std::uint64_t { fields.value_offset };
    if (value_start > record.size())
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("index root at 0x{:x}: value at 0x{:x} lies past record end 0x{:x}", attribute.offset,
                value_start, record.size()));
    core::ByteReader reader(record);
    TRY_VOID(reader.seek(static_cast<std::size_t>(value_start)));
    const IndexRootHeader header = TRY(decode_index_root_header(reader).map_error([&](core::Error error) {
        return core::in_context(fmt::format("index root at 0x{:x}", attribute.offset), std::move(error));
    }));
    // The offset counts from the node header, not from the value. With the value at 0x120 and a
    // first_entry_offset of 0x10, the first entry is at 0x120 + 0x10 + 0x10 = 0x140.
    std::uint64_t const first_entry = value_start + index_node_header_offset + header.first_entry_offset;
    if (first_entry > record.size())
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("index root at 0x{:x}: first entry at 0x{:x} lies past record end 0x{:x}", attribute.offset,
                first_entry, record.size()));
    TRY_VOID(reader.seek(static_cast<std::size_t>(first_entry)));
    for (;;) {
        std::size_t const offset = reader.position();
        if (reader.remaining() < index_entry_header_bytes)
            return core::fail(core::ErrorCode::Truncated,
                fmt::format("index entry at 0x{:x}: header of 0x{:x} bytes runs past record end 0x{:x} ({} present)",
                    offset, index_entry_header_bytes, record.size(), reader.remaining()));
        // Decoding works on a copy of the reader, which therefore still stands at the entry's
        // start. Both the length check against remaining() and the final skip count from there,
        // header included.
        const IndexEntryHeader entry = TRY(decode_index_entry_header(reader));
        // This check is what guarantees progress: a length of 0 would make the skip below stay on
        // the same entry forever.
        if (entry.entry_length < index_entry_header_bytes)
            return core::fail(core::ErrorCode::Corrupt,
                fmt::format("index entry at 0x{:x} length 0x{:x} is shorter than an entry header (0x{:x})", offset,
                    entry.entry_length, index_entry_header_bytes));
        if (entry.entry_length > reader.remaining())
            return core::fail(core::ErrorCode::Truncated,
                fmt::format("index entry at 0x{:x} length 0x{:x} runs past record end 0x{:x}", offset,
                    entry.entry_length, record.size()));
        std::size_t const key_offset = offset + index_entry_header_bytes;
        core::Bytes key;
        // A key that does not fit leaves the view's key empty instead of ending the walk, since
        // the entry's length alone is enough to reach the next one.
        if (core::range_fits(key_offset, entry.key_length, record.size()))
            key = record.subspan(key_offset, entry.key_length);
        // The visit comes before the flag test, so the last entry reaches the callback too.
        // Callbacks must cope with an entry that has no key.
        if (!visit(IndexEntryView { entry, offset, key }) || (entry.flags & index_entry_last) != 0)
            return {};
        TRY_VOID(reader.skip(entry.entry_length));
    }
}

std::vector<IndexRootEntry> read_index_root_names(
    core::Bytes record, std::uint64_t directory_frn, bool take_all, const FrnSet& directory_set)
{
    std::vector<IndexRootEntry> entries;
    // Saturation keeps the band valid near zero: for directory 40 it runs from 0 to 8232, where a
    // plain subtraction would wrap to a huge lower bound and reject everything.
    std::uint64_t const band_low = core::saturating_sub<std::uint64_t>(directory_frn, 64);
    std::uint64_t const band_high = core::saturating_add<std::uint64_t>(directory_frn, 8192);
    (void)for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::index_root || !attribute.is_resident)
            return true;
        (void)for_each_index_root_entry(record, attribute, [&](const IndexEntryView& entry) {
            std::uint64_t const frn = frn_of(entry.header.file_reference);
            std::optional<std::string> name;
            // With an empty set no parent could match, so keys are not decoded and entries are
            // kept without names.
            if (!directory_set.empty())
                name = known_parent_name(entry.key, entry.offset + index_entry_header_bytes, directory_set);
            bool const in_band = frn >= band_low && frn <= band_high;
            // take_all lifts only the band test. The test on 0 also drops an end entry whose
            // reference is zero.
            if (frn != 0 && frn != root_directory_frn && frn != directory_frn && (take_all || in_band))
                entries.push_back({ std::move(name), entry.header.file_reference, frn });
            return true;
        });
        return true;
    });
    return entries;
}

} // namespace quillmar::ntfs
