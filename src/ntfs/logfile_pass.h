// The $LogFile pass the phase driver runs after the phases: the recent-delete pass and the delayed record retry,
// with the list steps that pick their records and candidates. Its reader is not built yet: it reports its texts
// and finds nothing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ntfs/frn.h"
#include "ntfs/phase_context.h"

namespace quillmar::ntfs {

struct LogfilePassCounts {
    std::uint32_t logfile { 0 };
    std::uint32_t retry { 0 };
    std::uint32_t pending { 0 };
};

/// The $LogFile recent-delete pass and the delayed retry, merging what they accept into the context; with no time
/// remaining it does nothing. seen_frns_copy is the context's seen set as it was when the pass began.
[[nodiscard]] LogfilePassCounts logfile_pass(
    PhaseContext& context, FrnSet seen_frns_copy, std::chrono::nanoseconds remaining, bool logfile, bool delayed_retry);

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
