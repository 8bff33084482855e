// The NTFS deleted-entry step: worker, wait loop, index write and closing text.
#include "scan/ntfs_deleted_step.h"

#include <algorithm>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "foundation/log.h"
#include "index/batch_writers.h"
#include "scan/ntfs_scan_worker.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"

namespace quillmar::scan {

namespace {

using namespace std::chrono_literals;

// Runs the engine on its own thread, which reports over a channel, while the calling thread loops
// over short receives and turns messages and silence into progress. WaitLoop sums up how the wait
// ended in a WaitResult, and that decides whether the worker is joined or let go. The index is
// written and the closing text built after that, and a wait without output still yields a text.
constexpr auto poll_interval = 350ms;
// Added to the time limit: with a limit of 120 s the hard deadline falls at 180 s for a quick scan
// and at 420 s for a deep one.
constexpr auto quick_grace = 60s;
constexpr auto deep_grace = 300s;

// An empty output covers a closed channel and an engine error as well as a wait that was given up.
// left_worker tells these apart: when set, the engine may still be running and must not be joined.
struct WaitResult {
    std::optional<ntfs::FolderScanOutput> output;
    bool left_worker { false };
    bool cancelled { false };
};

class WaitLoop {
public:
    // The deadline is computed from m_start, so m_start must stay declared before it. The task id
    // is kept by reference and has to outlive the loop.
    WaitLoop(ScanContext& context, const std::string& task_id, std::chrono::nanoseconds limit, bool deep)
        : m_context(context)
        , m_task_id(task_id)
        , m_start(context.clock.now())
        , m_limit_seconds(std::max(std::chrono::duration<double>(limit).count(), 1.0))
        , m_hard_deadline(m_start + limit + (deep ? deep_grace : quick_grace))
        , m_deep(deep)
    {
    }

    WaitResult run(ntfs::NtfsScanReceiver& receiver)
    {
        while (true) {
            if (m_context.control.is_cancelled(m_task_id))
                return { std::nullopt, true, true };
            // Checked before the receive, so a quick scan past its deadline leaves without looking
            // at the channel again. A deep scan falls through to the receive and still takes a
            // late result.
            if (m_context.clock.now() >= m_hard_deadline) {
                if (!m_deep) {
                    send(0.18, "Scan timed out, continuing with existing files...");
                    return { std::nullopt, true, false };
                }
                send(0.17, "Scan still in progress, please wait...");
            }
            core::ReceiveStatus status;
            auto message = receive_within(m_context.clock, receiver, poll_interval, status);
            const double elapsed = elapsed_seconds();
            // With a limit of 100 s, 50 s elapsed give 0.10; from 100 s on the value stays at
            // 0.18.
            const double fraction = 0.02 + 0.16 * std::min(elapsed / m_limit_seconds, 1.0);
            // The sender is gone without a result, for instance because the scan threw. The
            // default result has left_worker unset, so the worker is joined.
            if (status == core::ReceiveStatus::Disconnected)
                return {};
            if (status == core::ReceiveStatus::TimedOut) {
                send(fraction, fmt::format("Scanning deleted files... {:.1f} / {}s", elapsed, m_limit_seconds));
                continue;
            }
            if (const auto* progress = std::get_if<ntfs::NtfsProgress>(&*message)) {
                send(fraction, fmt::format("{} \u00B7 {:.1f}s", progress->text, elapsed));
                continue;
            }
            // An engine error is shown and ends the wait without output. The worker counts as
            // finished, so the caller's join waits until the engine has returned.
            if (const auto* error = std::get_if<core::Error>(&*message)) {
                report_engine_error(*error);
                return {};
            }
            return { std::move(std::get<ntfs::FolderScanOutput>(*message)), false, false };
        }
    }

private:
    double elapsed_seconds() const { return std::chrono::duration<double>(m_context.clock.now() - m_start).count(); }

    void send(double fraction, const std::string& text)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, Persist::Yes);
    }

    void report_engine_error(const core::Error& error)
    {
        if (error.code == core::ErrorCode::AccessDenied)
            send(0.12, "Cannot access disk (Access denied): Please right-click and run Vesko as Administrator");
        else
            send(0.12, devices::format_msg("scanFailed", { error.message }));
    }

    ScanContext& m_context;
    const std::string& m_task_id;
    ScanClock::TimePoint m_start;
    double m_limit_seconds;
    ScanClock::TimePoint m_hard_deadline;
    bool m_deep;
};

} // namespace

foundation::AppResult<NtfsDeletedOutcome> scan_ntfs_deleted_step(ScanContext& context, const std::string& task_id,
    const std::string& root, std::chrono::nanoseconds time_limit, bool deep, bool virtual_roots)
{
    // Checked before a thread exists, so a missing route reaches the caller as an error and not
    // just as a line in the worker's log.
    if (!context.routes.ntfs_volume_scan)
        return core::failure(route_unavailable("the NTFS volume scan"));
    // The loop's clock starts here, before the worker does, so the time to start the thread counts
    // towards the limit.
    WaitLoop loop(context, task_id, time_limit, deep);
    auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
    NtfsScanWorker worker = NtfsScanWorker::start(
        context.routes.ntfs_volume_scan, std::move(sender), root, time_limit, deep, "NTFS volume scan");
    WaitResult waited = loop.run(receiver);
    if (waited.left_worker) {
        // Its result, should one still come, is dropped with the channel.
        receiver.close();
        // A join would hold up the cancel or the timeout until the engine returns.
        worker.abandon();
    } else {
        worker.join();
    }
    // Returned only after the worker has been let go, and before anything is written to the index.
    if (waited.cancelled)
        return core::failure(foundation::AppError::cancelled());

    std::uint64_t indexed = 0;
    const std::size_t candidates = waited.output ? waited.output->items.size() : 0;
    if (candidates > 0) {
        {
            // The inner scope gives the lock back before the progress is sent.
            auto guard = lock_store_for_scan(context.store);
            indexed = TRY(index::index_orphan_batch(*guard, task_id, waited.output->items, virtual_roots));
        }
        // Both numbers in this text are the candidates, not the entries indexed; a single
        // candidate sends no such text.
        if (candidates >= 2) {
            const std::string count = std::to_string(candidates);
            emit_scan_progress(
                context, task_id, 0.2, devices::format_msg("indexedDeletedItems", { count, count }), Persist::Yes);
        }
    }

    const std::string engine_text = waited.output ? waited.output->text : std::string();
    NtfsDeletedOutcome outcome;
    outcome.indexed = indexed;
    // With 10 candidates and 7 indexed the text says "indexed 7 (candidates 10)". It is only
    // handed back in the outcome, while the text for nothing found is also sent from here.
    if (indexed > 0) {
        outcome.closing_text = fmt::format("Permanently deleted: indexed {} (candidates {}){}; {}", indexed, candidates,
            virtual_roots ? " (/Deleted or /Lost Path)" : "", engine_text);
    } else {
        outcome.closing_text = fmt::format("Permanently deleted: no indexable items found; {}", engine_text);
        emit_scan_progress(context, task_id, 0.18, outcome.closing_text, Persist::Yes);
    }
    // The engine's note goes to the debug log alone, not into the closing text.
    if (waited.output && waited.output->note && !waited.output->note->empty())
        foundation::log_debug(scan_log_target, "NTFS volume MFT audit: {}", *waited.output->note);
    return outcome;
}

} // namespace quillmar::scan
