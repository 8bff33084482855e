// The $LogFile pass the phase driver runs after the phases: the recent-delete pass over the first 8 MiB of the
// transaction log and the delayed record retry, with the list steps that pick their records and candidates.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "ntfs/frn.h"
#include "ntfs/logfile_records.h"
#include "ntfs/phase_context.h"

namespace quillmar::ntfs {

/// How much of the $LogFile the pass reads, from its start.
constexpr std::uint64_t logfile_prefix_bytes = 0x800000;
/// The record that holds the $LogFile.
constexpr std::uint64_t logfile_record = 2;

struct LogfilePassCounts {
    std::uint32_t logfile { 0 };
    std::uint32_t retry { 0 };
    std::uint32_t pending { 0 };
};

/// The $LogFile recent-delete stage and, when more than 200 ms of the budget are given, the delayed retry, each
/// announced with the context's wording (by default "LogFile recent-delete pass", "Delayed MFT retry"), merging what
/// they accept into the context's output, keys and record numbers. A zero budget does nothing. The counts: entries each
/// stage added, and with a pending map the pending records neither found nor the record of an output entry. retry_skip
/// holds the records the retry leaves out.
[[nodiscard]] LogfilePassCounts logfile_pass(PhaseContext& context, const PendingRecordMap* pending,
    const FrnSet& retry_skip, std::chrono::nanoseconds budget, bool logfile, bool delayed_retry);

/// The first 8 MiB of the $DATA stream of record 2. Fails with "无法读取 $LogFile MFT 记录" when the record cannot be
/// read and "无法读取 $LogFile 数据流" when its stream cannot.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_logfile_stream(const MftReader& mft);

/// One candidate into the output: the entries its record yields through the phases' filter, or, when the record
/// yields none and the log gave a name and a parent, the entry those make (its path rebuilt or below the lost
/// folder; a folder when the name is a directory's) when the scope's test accepts it and its key is new. The log's
/// name stands for the record (as the record's missing name, or as that entry) only when the record is free and
/// its sequence number is the one deleting the logged reference leaves, or, for the entry alone, when no record
/// can be read there (deleted_record_state); a record in use or used since gives only its own names. A candidate
/// without a record is dropped.
void resolve_logfile_candidate(PhaseContext& context, const LogFileCandidate& candidate);

/// The records the retry reads, ascending: the pending map's records in neither skip nor found, or, with no
/// pending map or none left, every record from folder_frn - 8192 to folder_frn + 8192 (clamped to the range).
[[nodiscard]] std::vector<std::uint64_t> retry_record_numbers(
    std::uint64_t folder_frn, const PendingRecordMap* pending, const FrnSet& skip, const FrnSet& found);

/// Up to three attempts, 200 ms apart and within the budget, each reading the retry's records not yet found and
/// merging what they yield.
void delayed_mft_retry(
    PhaseContext& context, const PendingRecordMap* pending, const FrnSet& skip, std::chrono::nanoseconds budget);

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
