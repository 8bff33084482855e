// Shared list operations of the deleted-entry scans.
#include "ntfs/scan_helpers.h"

#include "ntfs/noise_filter.h"

namespace quillmar::ntfs {

// Collects record numbers into lists, filters name lists in place and reads UTF-16 units out of
// raw bytes. The functions keep no state between calls and need no order among them. Lists made
// from a set or map follow its iteration order, so callers must not expect sorted numbers.
std::vector<std::uint64_t> frn_set_list(const FrnSet& set)
{
    std::vector<std::uint64_t> list;
    list.reserve(std::max<std::size_t>(4, set.size()));
    list.insert(list.end(), set.begin(), set.end());
    return list;
}

std::vector<std::uint64_t> hint_record_numbers(const RecordHints& hints)
{
    std::vector<std::uint64_t> numbers;
    numbers.reserve(std::max<std::size_t>(4, hints.names_by_record.size()));
    for (const auto& entry : hints.names_by_record)
        numbers.push_back(entry.first);
    return numbers;
}

std::vector<std::string> reverse_components(const std::vector<std::string>& leaf_first)
{
    // Copies through reverse iterators and leaves the input as it was: { x.txt, docs, users }
    // gives { users, docs, x.txt }.
    return { leaf_first.rbegin(), leaf_first.rend() };
}

std::u16string utf16_units_until_nul(core::Bytes bytes)
{
    std::u16string units;
    // Testing offset + 1 keeps both bytes of a unit in range: 5 bytes give units at 0 and 2, and
    // the last byte is dropped.
    for (std::size_t offset = 0; offset + 1 < bytes.size(); offset += 2) {
        const auto unit = static_cast<char16_t>(core::load_le(bytes.data() + offset, 2));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

std::u16string file_name_units(core::Bytes bytes, std::size_t base, std::size_t first, std::size_t last)
{
    std::u16string units;
    for (std::size_t k = first; k < last; ++k) {
        // The name starts 66 bytes into a $FILE_NAME value, so with base 100 unit 3 is at 172.
        // Unlike utf16_units_until_nul, this loop does not stop at a zero unit.
        std::size_t const offset = base + 66 + 2 * k;
        if (offset + 1 >= bytes.size())
            break;
        units.push_back(static_cast<char16_t>(core::load_le(bytes.data() + offset, 2)));
    }
    return units;
}

void retain_names_passing_noise_filter(std::vector<RecordNameEntry>& names, bool relaxed)
{
    std::erase_if(names, [&](const RecordNameEntry& entry) { return !is_build_artifact_path(entry.name, relaxed); });
}

void retain_names_in_set(std::vector<std::string>& names, const std::unordered_set<std::string>& set)
{
    std::erase_if(names, [&](const std::string& name) { return !set.contains(name); });
}

} // namespace quillmar::ntfs
