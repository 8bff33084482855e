// Paged and chunked $MFT scans.
#include "ntfs/mft_scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/log.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

constexpr std::uint64_t small_bitmap_bytes = 0x20000;
constexpr std::uint64_t max_worker_threads = 16;
constexpr std::uint64_t progress_every_pages = 8;
constexpr std::string_view log_target = "quillmar::ntfs::mft_scan";

// Paged reads are not fixed up by the reader; the buffer is ours, so each record is repaired in place before it
// is parsed (a name that crosses a sector end would otherwise carry the update sequence value).
void fix_up_records(std::span<std::uint8_t> buffer, std::uint32_t record_size)
{
    // A tail shorter than one record is left untouched. record_size must not be 0, as the loop
    // advances by it.
    for (std::size_t offset = 0; offset + record_size <= buffer.size(); offset += record_size)
        apply_fixup(buffer.subspan(offset, record_size));
}

// Cuts the last piece at the estimate: with 1000 records in pieces of 300, the piece at 900 has
// 100. start must be below estimate, or the subtraction wraps.
std::uint64_t records_in_piece(std::uint64_t start, std::uint64_t estimate, std::uint32_t piece_records)
{
    return std::min<std::uint64_t>(estimate - start, piece_records);
}

// A piece's entries, or why its records could not be read.
using PieceOutcome = core::Result<BufferScanResult>;

// Reads, repairs and parses one piece, in that order. A failed read loses the whole piece. The
// caller passes the same buffer for piece after piece to reuse its storage, so two threads must
// not share one.
PieceOutcome scan_piece(const MftReader& mft, std::uint64_t start, std::uint64_t count, const MftScanArgs& args,
    const RecordParseContext& context, std::vector<std::uint8_t>& buffer)
{
    buffer.resize(static_cast<std::size_t>(count) * mft.record_size());
    TRY_VOID(mft.read_records_into(start, count, buffer));
    fix_up_records(buffer, mft.record_size());
    return scan_record_buffer(
        buffer, start, mft.record_size(), context, args.skip_set, args.include_live, args.noise_mode);
}

// Keeps only the first few messages, so a badly damaged volume cannot grow the list without bound;
// stats.failed still counts the rest. It takes no lock: callers on several threads must hold one.
void keep_failure_reason(MftScanStats& stats, const core::Error& error)
{
    if (stats.failure_reasons.size() < kept_failure_reasons)
        stats.failure_reasons.push_back(error.message);
}

void log_failed_pieces(const MftScanStats& stats)
{
    if (stats.failed == 0)
        return;
    foundation::log_warn(log_target, "$MFT scan passed over {} of {} pieces it could not read; first reasons: {}",
        stats.failed, stats.total, fmt::join(stats.failure_reasons, "; "));
}

} // namespace

std::uint64_t record_estimate(std::uint64_t bitmap_bytes, std::uint64_t mft_records)
{
    std::uint64_t estimate = default_record_estimate;
    // One bitmap byte covers eight records, so 0x20000 bytes give 1,048,576. A size whose product
    // would overflow 64 bits becomes the largest value, which the final min then brings down to
    // the $MFT's count.
    if (bitmap_bytes >= small_bitmap_bytes)
        estimate = bitmap_bytes > (~std::uint64_t { 0 } >> 3) ? ~std::uint64_t { 0 } : bitmap_bytes * 8;
    // Pieces past the $MFT's end cannot be read; a piece straddling it would lose the records before the end.
    return std::min(estimate, mft_records);
}

// An estimate of 1000 with pieces of 300 gives 0, 300, 600 and 900; the last piece is short and
// records_in_piece trims it. An estimate of 0 gives no pieces.
std::vector<std::uint64_t> piece_starts(std::uint64_t estimate, std::uint32_t piece_records)
{
    std::vector<std::uint64_t> starts;
    if (piece_records == 0)
        return starts;
    starts.reserve(static_cast<std::size_t>(estimate / piece_records + 1));
    for (std::uint64_t start = 0; start < estimate; start += piece_records)
        starts.push_back(start);
    return starts;
}

// Distances count whole pieces, not records. With pieces of 100 and target 250, the starts 0 to
// 400 come out as 200, 100, 300, 0, 400. The lower neighbour wins a tie only because the starts
// arrive ascending and the sort is stable.
std::vector<std::uint64_t> frn_distance_order(
    std::vector<std::uint64_t> starts, std::uint32_t piece_records, std::uint64_t target)
{
    if (piece_records == 0)
        return starts;
    std::uint64_t const target_piece = target / piece_records;
    auto distance = [&](std::uint64_t start) {
        std::uint64_t const piece = start / piece_records;
        // Subtracts the smaller from the larger, as an unsigned difference would wrap for pieces
        // below the target.
        return piece > target_piece ? piece - target_piece : target_piece - piece;
    };
    std::stable_sort(
        starts.begin(), starts.end(), [&](std::uint64_t a, std::uint64_t b) { return distance(a) < distance(b); });
    return starts;
}

std::vector<std::pair<std::size_t, std::size_t>> chunk_slices(std::size_t pieces, std::uint64_t workers)
{
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    std::uint64_t const threads = std::clamp<std::uint64_t>(workers, 1, max_worker_threads);
    // Rounding up can leave fewer slices than workers: 5 pieces for 4 workers make slices of 2, 2
    // and 1. With no pieces this is 0, but the loop below then never runs.
    std::size_t const per_thread = static_cast<std::size_t>((pieces + threads - 1) / threads);
    for (std::size_t begin = 0; begin < pieces; begin += per_thread)
        slices.emplace_back(begin, std::min(pieces, begin + per_thread));
    return slices;
}

// Visits the pieces one after another, nearest the scope folder first, so that a scan cut short
// has covered the nearest records. The entries gathered until then are still returned. Counts are
// added to what stats already holds, while total and workers are set.
std::vector<DeletedEntry> mft_page_scan(
    const MftReader& mft, const MftScanArgs& args, MftScanStats& stats, devices::ScanProgressSink& progress)
{
    auto send = [&](std::string_view text) { progress.emit_scan_step(stats.done, stats.total, text); };
    stats.workers = 1;
    std::vector<DeletedEntry> entries;
    if (args.piece_records == 0)
        return entries;
    std::uint64_t const estimate = record_estimate(mft.bitmap().size(), mft.record_count());
    const auto order
        = frn_distance_order(piece_starts(estimate, args.piece_records), args.piece_records, args.context.scope_frn);
    stats.total = order.size();
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t start : order) {
        // Checked between pages only, so a read under way is finished and the scan can overrun the
        // limit by one page.
        if (args.deadline.passed()) {
            send("MFT page scan reached time limit");
            break;
        }
        if (stats.done % progress_every_pages == 0)
            send(fmt::format("MFT pagination (parent FRN) {}/{}", stats.done, stats.total));
        auto outcome
            = scan_piece(mft, start, records_in_piece(start, estimate, args.piece_records), args, args.context, buffer);
        // Counted before the outcome is looked at, so that unreadable pages move the progress on
        // too.
        ++stats.done;
        if (!outcome) {
            ++stats.failed;
            keep_failure_reason(stats, outcome.error());
            continue;
        }
        stats.scanned += outcome->scanned;
        stats.found += outcome->entries.size();
        std::move(outcome->entries.begin(), outcome->entries.end(), std::back_inserter(entries));
    }
    log_failed_pieces(stats);
    return entries;
}

// Splits the visit order into consecutive slices, one per thread, and joins the pieces again in
// that order. The deadline stops each thread within its own slice, so a scan cut short can leave
// gaps in the order, not just a missing end.
core::Result<std::vector<DeletedEntry>> parallel_mft_chunk_scan(const ipc::OpenedVolume& volume, const MftReader& mft,
    const MftScanArgs& args, std::uint64_t worker_count, MftScanStats& stats)
{
    // Holds the number asked for; chunk_slices may start fewer threads.
    stats.workers = worker_count == 0 ? 1 : worker_count;
    if (args.piece_records == 0)
        return std::vector<DeletedEntry> {};
    std::uint64_t const estimate = record_estimate(mft.bitmap().size(), mft.record_count());
    const auto order
        = frn_distance_order(piece_starts(estimate, args.piece_records), args.piece_records, args.context.scope_frn);
    stats.total = order.size();

    std::atomic<std::uint64_t> done { 0 };
    std::atomic<std::uint64_t> failed { 0 };
    std::atomic<std::uint64_t> scanned { 0 };
    std::atomic<std::uint64_t> found { 0 };
    // Guards stats.failure_reasons and worker_failures, the two lists that several workers append
    // to.
    std::mutex shared_mutex;
    // Each piece's entries in its own slot, so that the result follows the visit order whatever the finishing order.
    std::vector<std::vector<DeletedEntry>> by_piece(order.size());
    std::vector<std::string> worker_failures;
    RecordParseContext context = args.context;
    // Cleared in a copy, which the workers share and only read; the caller's context keeps its
    // hints.
    context.hints = nullptr;

    // Catches everything itself, because an exception leaving a thread's function ends the
    // process.
    auto worker = [&](std::size_t begin, std::size_t end) {
        try {
            auto reader = volume.open_another_handle();
            if (!reader)
                return;
            // Declared after reader, and so destroyed before the handle it reads through.
            MftReader const own = mft.with_reader(**reader);
            std::vector<std::uint8_t> buffer;
            for (std::size_t i = begin; i < end; ++i) {
                // Called from several threads at once, so an injected clock must allow concurrent
                // calls.
                if (args.deadline.passed())
                    break;
                std::uint64_t const start = order[i];
                auto outcome = scan_piece(
                    own, start, records_in_piece(start, estimate, args.piece_records), args, context, buffer);
                if (!outcome) {
                    failed.fetch_add(1);
                    done.fetch_add(1);
                    std::lock_guard lock(shared_mutex);
                    keep_failure_reason(stats, outcome.error());
                    continue;
                }
                scanned.fetch_add(outcome->scanned);
                found.fetch_add(outcome->entries.size());
                // Needs no lock: slices do not overlap, so no other worker touches slot i, and
                // by_piece is not resized while the threads run.
                by_piece[i] = std::move(outcome->entries);
                done.fetch_add(1);
            }
        } catch (const std::exception& error) {
            std::lock_guard lock(shared_mutex);
            worker_failures.emplace_back(error.what());
        } catch (...) {
            std::lock_guard lock(shared_mutex);
            worker_failures.emplace_back("unknown exception");
        }
    };

    {
        // Leaving this block joins the threads. The counters, by_piece and worker_failures may be
        // read without a lock only after that.
        std::vector<std::jthread> threads;
        for (const auto& [begin, end] : chunk_slices(order.size(), worker_count))
            threads.emplace_back(worker, begin, end);
    }
    stats.done = done.load();
    stats.failed = failed.load();
    stats.scanned = scanned.load();
    stats.found = found.load();
    log_failed_pieces(stats);
    // One worker's exception discards the entries of the others as well, though stats is already
    // filled in. Only the first message recorded is reported. Unreadable pieces do not lead here.
    if (!worker_failures.empty())
        return core::fail(core::ErrorCode::Io, fmt::format("MFT chunk worker failed: {}", worker_failures.front()));
    std::vector<DeletedEntry> entries;
    entries.reserve(static_cast<std::size_t>(stats.found));
    for (std::vector<DeletedEntry>& piece : by_piece) {
        std::move(piece.begin(), piece.end(), std::back_inserter(entries));
        piece = {};
    }
    return entries;
}

} // namespace quillmar::ntfs
