// $INDEX_ROOT entry walk.
#include "ntfs/index_root.h"

#include "core/checked_math.h"
#include "core/utf16.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

constexpr std::uint8_t dos_namespace = 2;
constexpr std::uint8_t last_entry_flag = 0x02;
constexpr std::uint64_t root_directory_frn = 5;

} // namespace

std::vector<IndexRootEntry> read_index_root_names(
    core::Bytes record, std::uint64_t directory_frn, bool take_all, const FrnSet& directory_set)
{
    std::vector<IndexRootEntry> entries;
    if (record.size() <= 21)
        return entries;
    std::uint64_t const band_low = core::saturating_sub<std::uint64_t>(directory_frn, 64);
    std::uint64_t const band_high = core::saturating_add<std::uint64_t>(directory_frn, 8192);
    std::size_t const size = record.size();
    for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::index_root || !attribute.is_resident)
            return true;
        std::uint8_t const* header = record.data() + attribute.offset;
        std::uint64_t const index_header = attribute.offset + std::uint64_t { load_u16(header + 20) } + 16;
        if (index_header + 4 > size)
            return true;
        std::uint64_t offset = index_header + load_u32(record.data() + index_header);
        // Each entry is at least 16 bytes long, so the walk moves forward and ends at the record end.
        while (offset <= size && size - offset >= 16) {
            std::uint8_t const* entry = record.data() + offset;
            std::uint64_t const reference = load_u64(entry);
            std::size_t const entry_length = load_u16(entry + 8);
            std::size_t const key_length = load_u16(entry + 10);
            std::uint8_t const flags = entry[12];
            if (entry_length < 16 || entry_length > size - offset)
                break;
            std::uint64_t const frn = frn_of(reference);
            std::optional<std::string> name;
            std::uint64_t const key = offset + 16;
            if (key_length >= 66 && key + key_length <= size && !directory_set.empty()) {
                std::uint8_t const* value = record.data() + key;
                std::size_t const name_units = value[64];
                if (directory_set.contains(frn_of(load_u64(value))) && value[65] != dos_namespace
                    && 66 + 2 * name_units <= key_length) {
                    std::string decoded = core::utf16le_to_utf8(core::Bytes(value + 66, 2 * name_units));
                    if (!decoded.empty())
                        name = std::move(decoded);
                }
            }
            bool const in_band = frn >= band_low && frn <= band_high;
            if (frn != 0 && frn != root_directory_frn && frn != directory_frn && (take_all || in_band))
                entries.push_back({ std::move(name), reference, frn });
            if ((flags & last_entry_flag) != 0)
                break;
            offset += entry_length;
        }
        return true;
    });
    return entries;
}

} // namespace quillmar::ntfs
