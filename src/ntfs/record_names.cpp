// $FILE_NAME walks of one record.
#include "ntfs/record_names.h"

#include <algorithm>

#include "core/utf16.h"
#include "ntfs/file_record.h"
#include "ntfs/noise_filter.h"

namespace quillmar::ntfs {

namespace {

constexpr std::uint8_t dos_namespace = 2;
constexpr std::size_t name_offset = 66;

struct RawFileName {
    const std::uint8_t* value;
    std::size_t name_units;
};

// Calls visit(RawFileName) for each resident $FILE_NAME of the record whose name lies inside the record and is
// not in the DOS namespace.
template <typename Visit> void for_each_file_name(core::Bytes record, Visit&& visit)
{
    if (record.size() < 48)
        return;
    for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::file_name || !attribute.is_resident)
            return true;
        std::uint64_t const value
            = attribute.offset + std::uint64_t { load_u16(record.data() + attribute.offset + 20) };
        if (value + name_offset > record.size())
            return true;
        std::uint8_t const* bytes = record.data() + value;
        std::size_t const units = bytes[64];
        if (bytes[65] == dos_namespace || value + name_offset + 2 * units > record.size())
            return true;
        visit(RawFileName { bytes, units });
        return true;
    });
}

std::string decode_name(const RawFileName& raw)
{
    return core::utf16le_to_utf8(core::Bytes(raw.value + name_offset, 2 * raw.name_units));
}

} // namespace

std::vector<FileNamePair> read_file_name_attrs(core::Bytes record)
{
    std::vector<FileNamePair> names;
    for_each_file_name(record, [&](const RawFileName& raw) {
        std::string name = decode_name(raw);
        if (!name.empty())
            names.push_back({ frn_of(load_u64(raw.value)), std::move(name) });
    });
    return names;
}

std::vector<RecordNameEntry> record_attr_summary(core::Bytes record, const FrnSet& parent_set)
{
    std::vector<RecordNameEntry> names;
    if (parent_set.empty())
        return names;
    for_each_file_name(record, [&](const RawFileName& raw) {
        std::uint64_t const parent = frn_of(load_u64(raw.value));
        if (!parent_set.contains(parent))
            return;
        std::string name = decode_name(raw);
        // A record holds at most a few names, so a linear search beats a set.
        bool const seen
            = std::any_of(names.begin(), names.end(), [&](const RecordNameEntry& e) { return e.name == name; });
        if (seen)
            return;
        names.push_back({ std::move(name), parent, load_u64(raw.value + 40), load_u64(raw.value + 16) });
    });
    return names;
}

std::vector<std::uint64_t> hint_record_numbers(const RecordHints& hints)
{
    std::vector<std::uint64_t> numbers;
    numbers.reserve(std::max<std::size_t>(4, hints.names_by_record.size()));
    for (const auto& entry : hints.names_by_record)
        numbers.push_back(entry.first);
    return numbers;
}

void retain_names_passing_noise_filter(std::vector<RecordNameEntry>& names, bool relaxed)
{
    std::erase_if(names, [&](const RecordNameEntry& entry) { return !is_build_artifact_path(entry.name, relaxed); });
}

void retain_names_in_set(std::vector<std::string>& names, const std::unordered_set<std::string>& set)
{
    std::erase_if(names, [&](const std::string& name) { return !set.contains(name); });
}

std::vector<RecordNameEntry> record_name_filter(
    std::uint64_t record_number, std::vector<RecordNameEntry> names, const RecordHints* hints, bool relaxed)
{
    retain_names_passing_noise_filter(names, relaxed);
    if (hints == nullptr || relaxed || hints->names_by_record.empty())
        return names;
    const auto hinted = hints->names_by_record.find(record_number);
    if (hinted == hints->names_by_record.end())
        return names;
    std::erase_if(names, [&](const RecordNameEntry& entry) { return !hinted->second.contains(entry.name); });
    return names;
}

} // namespace quillmar::ntfs
