// Paged and chunked scans of the raw $MFT: records read in large runs, nearest the scanned folder's record first,
// each buffer handed to the deleted-entry parser, stopping at a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "devices/scan_progress.h"
#include "ipc/opened_volume.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/record_access.h"

namespace quillmar::ntfs {

/// Record estimate without a usable bitmap.
constexpr std::uint64_t default_record_estimate = 0x400000;

/// How many reasons for unreadable pieces a scan keeps for its log.
constexpr std::size_t kept_failure_reasons = 8;

struct MftScanStats {
    std::uint64_t total { 0 }; ///< pieces (pages or chunks)
    std::uint64_t done { 0 }; ///< pieces finished, read or not
    std::uint64_t failed { 0 }; ///< pieces whose read failed
    /// Why the first kept_failure_reasons of the failed pieces could not be read (records, offsets, the read's
    /// error), in the order they failed; the scan logs them when it ends.
    std::vector<std::string> failure_reasons;
    std::uint64_t scanned { 0 }; ///< records counted by the parser
    std::uint64_t found { 0 }; ///< entries produced
    std::uint64_t workers { 0 };
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

/// A time limit counted from a start instant on a monotonic clock (the steady clock unless one is injected).
struct ScanDeadline {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration limit;
    MonotonicClock now;

    [[nodiscard]] bool passed() const
    {
        const auto current = now ? now() : std::chrono::steady_clock::now();
        return current - start >= limit;
    }
};

/// What both scans take besides the $MFT: the parse context (scope path, target = the scope folder's record
/// number, scope set, directory map, and for the paged scan the record hints), the piece size in records, the
/// deadline, records to skip and the two flags.
struct MftScanArgs {
    RecordParseContext context;
    std::uint32_t piece_records { 0 };
    ScanDeadline deadline;
    const FrnSet* skip_set { nullptr };
    bool include_live { false };
    bool noise_mode { false };
};

/// Records to visit: bitmap bytes x 8 (0x400000 below 0x20000 bytes or without a bitmap), but never more than the
/// $MFT holds.
[[nodiscard]] std::uint64_t record_estimate(std::uint64_t bitmap_bytes, std::uint64_t mft_records);

/// Start records 0, s, 2s, ... of ceil(estimate / s) pieces of s records (s > 0).
[[nodiscard]] std::vector<std::uint64_t> piece_starts(std::uint64_t estimate, std::uint32_t piece_records);

/// Pieces sorted (stably) by |start / s - target / s|: the target's piece first, then below before above.
[[nodiscard]] std::vector<std::uint64_t> frn_distance_order(
    std::vector<std::uint64_t> starts, std::uint32_t piece_records, std::uint64_t target);

/// Consecutive slices [begin, end) of ceil(pieces / min(workers, 16)) pieces each (workers 0 taken as 1).
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> chunk_slices(std::size_t pieces, std::uint64_t workers);

/// The paged scan on the caller's thread. Sends "MFT pagination (parent FRN) {done}/{total}" every 8 pages and
/// "MFT page scan reached time limit" when the deadline passes, at the share of pages done; an unreadable page is
/// counted and skipped, and its reason kept. Entries come in visit order, records of a page ascending.
[[nodiscard]] std::vector<DeletedEntry> mft_page_scan(
    const MftReader& mft, const MftScanArgs& args, MftScanStats& stats, devices::ScanProgressSink& progress);

/// The chunked scan over up to 16 worker threads, each with its own handle opened on the volume (by the route
/// that opened it) and the $MFT layout of mft (record 0 is not read again). No record hints are used. A worker that
/// cannot open its handle contributes nothing. Entries come in visit order, records of a chunk ascending, as the
/// paged scan gives them, whichever chunk finishes first. A worker that fails abnormally is caught and the scan
/// returns its error after every worker has ended.
[[nodiscard]] core::Result<std::vector<DeletedEntry>> parallel_mft_chunk_scan(const ipc::OpenedVolume& volume,
    const MftReader& mft, const MftScanArgs& args, std::uint64_t worker_count, MftScanStats& stats);

} // namespace quillmar::ntfs
