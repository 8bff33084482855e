// $FILE_NAME walks of one record.
#include "ntfs/record_names.h"

#include <algorithm>

#include "core/utf16.h"
#include "ntfs/file_name_value.h"
#include "ntfs/file_record.h"
#include "ntfs/noise_filter.h"

namespace quillmar::ntfs {

namespace {

// Records shorter than this hold no name worth reading.
constexpr std::size_t smallest_record_with_names = 48;

// The $FILE_NAME value of a resident attribute. Its bytes are bounded by the record's end, not by the value
// length: a name that runs past its attribute but not past the record has always been read. Inlined into the
// record scans like the decoders it calls.
[[gnu::always_inline]] inline core::Result<FileNameValue> file_name_of(
    core::Bytes record, const AttributeView& attribute)
{
    const ResidentAttribute fields = TRY(decode_resident_attribute(record, attribute));
    core::ByteReader reader(record);
    TRY_VOID(reader.seek(attribute.offset));
    TRY_VOID(reader.skip(fields.value_offset));
    return decode_file_name_value(reader);
}

// Calls visit(FileNameValue) for each resident $FILE_NAME of the record whose name lies inside the record and is
// not in the DOS namespace. A damaged attribute ends the walk; the names before it are still the record's.
template <typename Visit> void for_each_file_name(core::Bytes record, Visit&& visit)
{
    if (record.size() < smallest_record_with_names)
        return;
    (void)for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::file_name || !attribute.is_resident)
            return true;
        const auto value = file_name_of(record, attribute);
        if (value && value->name_namespace != dos_name_namespace)
            visit(*value);
        return true;
    });
}

std::string decode_name(const FileNameValue& value)
{
    return core::utf16le_to_utf8(value.name);
}

} // namespace

std::vector<FileNamePair> read_file_name_attrs(core::Bytes record)
{
    std::vector<FileNamePair> names;
    for_each_file_name(record, [&](const FileNameValue& value) {
        std::string name = decode_name(value);
        if (!name.empty())
            names.push_back({ frn_of(value.parent_reference), std::move(name) });
    });
    return names;
}

std::vector<RecordNameEntry> record_attr_summary(core::Bytes record, const FrnSet& parent_set)
{
    std::vector<RecordNameEntry> names;
    if (parent_set.empty())
        return names;
    for_each_file_name(record, [&](const FileNameValue& value) {
        std::uint64_t const parent = frn_of(value.parent_reference);
        if (!parent_set.contains(parent))
            return;
        std::string name = decode_name(value);
        // A record holds at most a few names, so a linear search beats a set.
        bool const seen
            = std::any_of(names.begin(), names.end(), [&](const RecordNameEntry& e) { return e.name == name; });
        if (seen)
            return;
        names.push_back({ std::move(name), parent, value.allocated_size, value.modification_time });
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
