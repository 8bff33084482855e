// The $LogFile recent-delete pass and the delayed record retry.
#include "ntfs/logfile_pass.h"

#include <thread>

#include "core/checked_math.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/deleted_record_state.h"
#include "ntfs/parent_map_paths.h"
#include "ntfs/raw_stream.h"

namespace quillmar::ntfs {

namespace {

constexpr std::uint64_t retry_window = 8192;
constexpr int retry_attempts = 3;
constexpr std::chrono::milliseconds retry_pause { 200 };

// How the pass reads one record: the scope's own flags, no journal hints, and the log's name and parent for a
// record that no longer names itself.
RecordParseContext pass_parse_context(const PhaseContext& context, const LogFileCandidate* candidate)
{
    std::optional<std::string> name;
    std::uint64_t parent = 0;
    if (candidate != nullptr) {
        name = candidate->name;
        parent = candidate->has_parent ? candidate->parent : 0;
    }
    const bool use_fallback = name.has_value();
    RecordParseContext parse = context.parse_context(std::move(name), use_fallback, parent, false);
    parse.hints = nullptr;
    parse.keep_orphans = !context.scope.strict;
    parse.noise_mode = context.scope.relaxed_noise;
    return parse;
}

std::uint32_t added_since(const std::vector<DeletedEntry>& output, std::size_t before)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(output.size() - before, UINT32_MAX));
}

// The entry the log's name and parent make for a record that yields none: a folder when the name is a directory's.
void append_named_candidate(PhaseContext& context, const LogFileCandidate& candidate)
{
    const DirectoryScope& scope = context.scope;
    const RecordNameEntry name { *candidate.name, candidate.parent, 0, 0 };
    auto entry = lost_folder_path(name, candidate.record, scope.path, scope.folder_frn, scope.dir_map, !scope.strict);
    if (!entry)
        return;
    entry->is_folder = candidate.is_directory;
    const bool accepted
        = scope.strict ? parent_in_scope(scope, *entry) : accept_deleted_candidate(scope, *entry, context.path_exists);
    if (!accepted || !context.accepted.append_if_new(std::move(*entry)))
        return;
    context.seen_frns.insert(candidate.record);
}

std::uint32_t pending_left(const PhaseContext& context, const PendingRecordMap& pending)
{
    FrnSet in_output;
    for (const DeletedEntry& entry : context.accepted.items())
        in_output.insert(entry.frn);
    std::uint32_t left = 0;
    for (const auto& [record, info] : pending) {
        if (!context.seen_frns.contains(record) && !in_output.contains(record))
            ++left;
    }
    return left;
}

} // namespace

core::Result<std::vector<std::uint8_t>> read_logfile_stream(const MftReader& mft)
{
    const auto record = mft.read_record_checked(logfile_record);
    if (!record)
        return core::fail(core::ErrorCode::Io, "\u65e0\u6cd5\u8bfb\u53d6 $LogFile MFT \u8bb0\u5f55");
    auto stream = read_stream_prefix(mft.source(), *record, logfile_prefix_bytes);
    if (!stream)
        return core::fail(stream.error().code, "\u65e0\u6cd5\u8bfb\u53d6 $LogFile \u6570\u636e\u6d41");
    return std::move(*stream);
}

void resolve_logfile_candidate(PhaseContext& context, const LogFileCandidate& candidate)
{
    if (candidate.record == 0)
        return;
    // An entry is exported by its record alone, so the log's name may stand for the record only while the record
    // still holds the file the name was deleted from. A record that a file uses now, or that another file has used
    // since, would hand that file's bytes to the name: such a name is left out, and the record only gives its own
    // names. A record that cannot be read gives nobody's bytes, so the name is listed on its own.
    const DeletedRecordState state = candidate.name
        ? deleted_record_state(context.mft, candidate.record, candidate.sequence)
        : DeletedRecordState::Unconfirmed;
    const bool holds_named_file = state == DeletedRecordState::HoldsDeletedFile;
    // A directory's name never becomes a file of the record's data.
    const bool name_for_record = holds_named_file && !candidate.is_directory;
    auto entries = read_record_cached(
        context.mft, candidate.record, pass_parse_context(context, name_for_record ? &candidate : nullptr));
    if (entries) {
        merge_phase_candidates(context, std::move(*entries));
        return;
    }
    const bool name_listed = holds_named_file || state == DeletedRecordState::Unreadable;
    if (name_listed && candidate.name && candidate.has_parent)
        append_named_candidate(context, candidate);
}

std::vector<std::uint64_t> retry_record_numbers(
    std::uint64_t folder_frn, const PendingRecordMap* pending, const FrnSet& skip, const FrnSet& found)
{
    std::vector<std::uint64_t> records;
    if (pending != nullptr)
        records = unread_logfile_records(*pending, skip, found);
    if (!records.empty()) {
        std::sort(records.begin(), records.end());
        return records;
    }
    std::uint64_t const low = core::saturating_sub(folder_frn, retry_window);
    std::uint64_t const high = core::saturating_add(folder_frn, retry_window);
    records.reserve(static_cast<std::size_t>(high - low + 1));
    for (std::uint64_t n = low;; ++n) {
        records.push_back(n);
        if (n == high)
            break;
    }
    return records;
}

void delayed_mft_retry(
    PhaseContext& context, const PendingRecordMap* pending, const FrnSet& skip, std::chrono::nanoseconds budget)
{
    const std::vector<std::uint64_t> records
        = retry_record_numbers(context.scope.folder_frn, pending, skip, context.seen_frns);
    const MonotonicClock& clock = context.deadline.now;
    const ScanDeadline deadline { clock ? clock() : std::chrono::steady_clock::now(),
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget), clock };
    const RecordParseContext parse = pass_parse_context(context, nullptr);
    for (int attempt = 0; attempt < retry_attempts; ++attempt) {
        if (attempt > 0) {
            if (context.sleep)
                context.sleep(retry_pause);
            else
                std::this_thread::sleep_for(retry_pause);
        }
        if (deadline.passed())
            return;
        for (std::uint64_t record : records) {
            if (context.seen_frns.contains(record))
                continue;
            if (auto entries = read_record_cached(context.mft, record, parse))
                merge_phase_candidates(context, std::move(*entries));
        }
    }
}

LogfilePassCounts logfile_pass(PhaseContext& context, const PendingRecordMap* pending, const FrnSet& retry_skip,
    std::chrono::nanoseconds budget, bool logfile, bool delayed_retry)
{
    LogfilePassCounts counts;
    if (budget <= std::chrono::nanoseconds::zero())
        return counts;
    if (logfile) {
        context.progress.emit_scan_progress(0.0, context.wording.logfile_pass);
        // A log that cannot be read ends this stage quietly; the retry still runs.
        if (const auto stream = read_logfile_stream(context.mft)) {
            std::size_t const before = context.accepted.size();
            const std::vector<LogFileCandidate> candidates
                = logfile_candidates(*stream, context.mft.source().geometry.bytes_per_cluster,
                    context.mft.record_size(), context.scope.parent_match_frns, pending);
            for (const LogFileCandidate& candidate : candidates)
                resolve_logfile_candidate(context, candidate);
            counts.logfile = added_since(context.accepted.items(), before);
        }
    }
    if (delayed_retry && budget > retry_pause) {
        context.progress.emit_scan_progress(0.0, context.wording.delayed_retry);
        std::size_t const before = context.accepted.size();
        delayed_mft_retry(context, pending, retry_skip, budget);
        counts.retry = added_since(context.accepted.items(), before);
    }
    if (pending != nullptr)
        counts.pending = pending_left(context, *pending);
    return counts;
}

} // namespace quillmar::ntfs
