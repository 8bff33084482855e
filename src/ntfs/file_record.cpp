// FILE record header fields, fix-up and attribute readers.
#include "ntfs/file_record.h"

#include <cstring>

namespace quillmar::ntfs {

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
    return record.size() < 24 ? 0 : load_u16(record.data() + 22);
}

std::uint16_t record_sequence_number(core::Bytes record)
{
    return record.size() < 24 ? 0 : load_u16(record.data() + 16);
}

void apply_fixup(std::span<std::uint8_t> record)
{
    std::size_t const length = record.size();
    if (length < 42 || !has_record_signature(record))
        return;
    std::size_t const array_offset = load_u16(record.data() + 4);
    std::size_t const count = load_u16(record.data() + 6);
    if (array_offset < 42 || count < 2 || array_offset + 2 * count > length)
        return;
    std::size_t const sectors = length / fixup_stride_bytes;
    for (std::size_t i = 0; i < count - 1 && i < sectors; ++i) {
        std::size_t const target = fixup_stride_bytes * i + fixup_stride_bytes - 2;
        std::size_t const source = array_offset + 2 + 2 * i;
        record[target] = record[source];
        record[target + 1] = record[source + 1];
    }
}

std::optional<core::Bytes> resident_value_of(core::Bytes record, const AttributeView& attribute)
{
    const std::uint8_t* header = record.data() + attribute.offset;
    std::uint64_t const start = attribute.offset + std::uint64_t { load_u16(header + 20) };
    std::uint64_t const length = load_u32(header + 16);
    if (start > record.size() || length > record.size() - start)
        return std::nullopt;
    return record.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

std::optional<std::vector<std::uint8_t>> resident_attr_value(core::Bytes record, std::uint32_t type)
{
    if (record.size() < 48)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> found;
    for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != type || !attribute.is_resident)
            return true;
        auto const value = resident_value_of(record, attribute);
        if (!value)
            return true;
        found.emplace(value->begin(), value->end());
        return false;
    });
    return found;
}

std::optional<DataRunList> decode_data_runs(core::Bytes record)
{
    if (record.size() < 22)
        return std::nullopt;
    std::optional<DataRunList> best;
    for_each_attribute(record, [&](const AttributeView& attribute) {
        // The non-resident header reaches offset 56 (data size at 48); shorter attributes have no run list.
        if (attribute.type != attribute_type::data || attribute.is_resident || attribute.length < 56)
            return true;
        std::uint8_t const* header = record.data() + attribute.offset;
        std::size_t const runs_offset = load_u16(header + 32);
        if (runs_offset >= attribute.length)
            return true;
        core::Bytes const pairs = record.subspan(attribute.offset + runs_offset, attribute.length - runs_offset);
        DataRunList candidate { load_u64(header + 48), decode_mapping_pairs(pairs) };
        if (candidate.runs.empty())
            return true;
        if (!best || candidate.data_size >= best->data_size)
            best = std::move(candidate);
        return true;
    });
    return best;
}

std::vector<std::uint64_t> attribute_list_refs(core::Bytes record)
{
    std::vector<std::uint64_t> refs;
    const auto value = resident_attr_value(record, attribute_type::attribute_list);
    if (!value)
        return refs;
    std::size_t offset = 0;
    while (value->size() - offset >= 26) {
        std::size_t const entry_length = load_u16(value->data() + offset + 4);
        if (entry_length < 26 || entry_length > value->size() - offset)
            break;
        refs.push_back(load_u64(value->data() + offset + 16) & 0xFFFFFFFFFFFFull);
        offset += entry_length;
    }
    return refs;
}

} // namespace quillmar::ntfs
