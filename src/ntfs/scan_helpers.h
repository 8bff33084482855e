// Small list operations the deleted-entry scans share: sets and maps collected into lists, retains that keep the
// elements passing a test (in order), and UTF-16 unit readers for names in record bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "ntfs/frn.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

/// The members of a set, in its iteration order (room for max(4, size) reserved first).
[[nodiscard]] std::vector<std::uint64_t> frn_set_list(const FrnSet& set);

/// The record numbers that the hints name.
[[nodiscard]] std::vector<std::uint64_t> hint_record_numbers(const RecordHints& hints);

/// The keys of a map keyed by record number; the map is consumed.
template <typename Value>
[[nodiscard]] std::vector<std::uint64_t> usn_map_keys(std::unordered_map<std::uint64_t, Value>&& map)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(std::max<std::size_t>(4, map.size()));
    for (const auto& entry : map)
        keys.push_back(entry.first);
    map.clear();
    return keys;
}

/// The keys of map that are in neither a nor b.
template <typename Value>
[[nodiscard]] std::vector<std::uint64_t> unread_logfile_records(
    const std::unordered_map<std::uint64_t, Value>& map, const FrnSet& a, const FrnSet& b)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(std::max<std::size_t>(4, map.size()));
    for (const auto& entry : map) {
        if (!a.contains(entry.first) && !b.contains(entry.first))
            keys.push_back(entry.first);
    }
    return keys;
}

/// The candidates of an ordered sequence of (record number, optional candidate), up to the first empty slot.
template <typename Map> [[nodiscard]] auto collect_logfile_candidates(const Map& slots)
{
    std::vector<typename Map::mapped_type::value_type> candidates;
    candidates.reserve(std::max<std::size_t>(4, slots.size()));
    for (const auto& [record, slot] : slots) {
        if (!slot)
            break;
        candidates.push_back(*slot);
    }
    return candidates;
}

/// A list of path components given leaf first, as a new list root first.
[[nodiscard]] std::vector<std::string> reverse_components(const std::vector<std::string>& leaf_first);

/// UTF-16LE units two bytes at a time up to (not including) the first zero unit; an odd last byte is ignored.
[[nodiscard]] std::u16string utf16_units_until_nul(core::Bytes bytes);

/// The units at byte offsets base + 66 + 2k for k in [first, last) of a $FILE_NAME value at base. The caller
/// has checked that base + 66 + 2 x last lies inside bytes; units outside are not read (the result is shorter).
[[nodiscard]] std::u16string file_name_units(core::Bytes bytes, std::size_t base, std::size_t first, std::size_t last);

/// Keeps the entries whose name passes the noise filter in the given mode.
void retain_names_passing_noise_filter(std::vector<RecordNameEntry>& names, bool relaxed);

/// Keeps the names that the set holds.
void retain_names_in_set(std::vector<std::string>& names, const std::unordered_set<std::string>& set);

/// Keeps the (optional value, payload) elements that have a value the set holds.
template <typename Payload>
void retain_tagged_in_set(std::vector<std::pair<std::optional<std::uint64_t>, Payload>>& elements, const FrnSet& set)
{
    std::erase_if(elements, [&](const auto& element) { return !element.first || !set.contains(*element.first); });
}

/// Keeps the candidates whose record number is in p, or whose FRN is present and in q; counts the kept ones whose
/// record number is in p. Candidate needs `record_number` and `frn` (optional) members.
template <typename Candidate>
void retain_logfile_candidates(
    std::vector<Candidate>& candidates, const FrnSet& p, const FrnSet& q, std::uint64_t& kept_by_record)
{
    std::erase_if(candidates, [&](const Candidate& candidate) {
        if (p.contains(candidate.record_number)) {
            ++kept_by_record;
            return false;
        }
        return !(candidate.frn && q.contains(*candidate.frn));
    });
}

} // namespace quillmar::ntfs
