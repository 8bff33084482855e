// The NTFS folder branch: engine wait, indexing, tool fallback, summary and ending.
#include "scan/ntfs_folder_branch.h"

#include <algorithm>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "devices/scan_source.h"
#include "foundation/log.h"
#include "index/batch_writers.h"
#include "scan/folder_carving.h"
#include "scan/ntfs_scan_worker.h"
#include "scan/ntfs_tool_fallback.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"

namespace quillmar::scan {

namespace {

using namespace std::chrono_literals;
using foundation::AppResult;

// Waits on a folder engine running in its own thread, then turns what came back into index
// entries, a summary and, if nothing was indexed, a last resort. EngineWaitLoop names the end of
// the wait, and run_engine joins or drops the worker by it before anything is indexed.
// NtfsFolderBranch then picks the road: a cancel ends with an error, a failed engine only has its
// error shown, and the other ends go to indexing, where a lack of candidates calls the tool
// fallback.
constexpr auto poll_interval = 350ms;
// Lets an engine deliver a result that took slightly longer than its budget.
constexpr auto deadline_grace = 45s;

// The end says which field is filled: output for Output, error for Failed, neither for the rest.
// Closed means that the channel ended without a result.
struct EngineWait {
    enum class End { Output, Closed, Failed, TimedOut, Cancelled };
    End end { End::Closed };
    std::optional<ntfs::FolderScanOutput> output;
    std::optional<core::Error> error;

    // For the ends that carry neither an output nor an error.
    static EngineWait ended(End end) { return { end, std::nullopt, std::nullopt }; }

    // The worker is waited for only when it has said its last word.
    bool worker_done() const { return end == End::Output || end == End::Closed; }
};

class EngineWaitLoop {
public:
    // The deadline is built from m_start, so m_start must stay declared before it. The limit in
    // seconds is raised to at least 1 because it serves as a divisor, while the deadline uses the
    // limit as given.
    EngineWaitLoop(ScanContext& context, const FolderBranch& branch)
        : m_context(context)
        , m_task_id(branch.task_id)
        , m_start(context.clock.now())
        , m_deadline(m_start + branch.limit + deadline_grace)
        , m_limit_seconds(std::max(std::chrono::duration<double>(branch.limit).count(), 1.0))
    {
    }

    EngineWait run(ntfs::NtfsScanReceiver& receiver)
    {
        bool over_limit = false;
        while (true) {
            // Tested before the deadline, so a cancel wins when both apply. A receive lasts up to
            // 350 ms, which is about how long a request can wait to be seen.
            if (m_context.control.is_cancelled(m_task_id))
                return EngineWait::ended(EngineWait::End::Cancelled);
            // With a limit of 60 s this is reached at 105 s, and the text still names the 60 s.
            if (m_context.clock.now() >= m_deadline) {
                send(0.92, fmt::format("Scan timed out (>{:.0f}s), continuing...", m_limit_seconds));
                return EngineWait::ended(EngineWait::End::TimedOut);
            }
            core::ReceiveStatus status;
            auto message = receive_within(m_context.clock, receiver, poll_interval, status);
            if (status == core::ReceiveStatus::Disconnected)
                return EngineWait::ended(EngineWait::End::Closed);
            const double elapsed = elapsed_seconds();
            if (status == core::ReceiveStatus::TimedOut) {
                // Past the limit the text stops counting towards it: with 60 s, a silent poll at
                // 61 s says "Finishing scan... 61.0s". Progress texts from the engine are passed
                // on unchanged in either phase.
                over_limit = over_limit || elapsed >= m_limit_seconds;
                send(fraction(elapsed),
                    over_limit ? fmt::format("Finishing scan... {:.1f}s", elapsed)
                               : fmt::format("Scanning deleted files... {:.1f} / {:.0f}s", elapsed, m_limit_seconds));
                continue;
            }
            if (const auto* progress = std::get_if<ntfs::NtfsProgress>(&*message)) {
                send(fraction(elapsed), fmt::format("{} \u00B7 {:.1f}s", progress->text, elapsed));
                continue;
            }
            // Failed is not among the ends that worker_done accepts, so after an error the worker
            // is let go instead of joined.
            if (auto* error = std::get_if<core::Error>(&*message))
                return { EngineWait::End::Failed, std::nullopt, std::move(*error) };
            return { EngineWait::End::Output, std::move(std::get<ntfs::FolderScanOutput>(*message)), std::nullopt };
        }
    }

private:
    double elapsed_seconds() const { return std::chrono::duration<double>(m_context.clock.now() - m_start).count(); }
    // Half of the limit gives 0.86; from the limit on the value stays at 0.90, below the steps
    // that follow.
    double fraction(double elapsed) const { return 0.82 + 0.08 * std::min(elapsed / m_limit_seconds, 1.0); }
    void send(double fraction, const std::string& text)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, Persist::Yes);
    }

    ScanContext& m_context;
    const std::string& m_task_id;
    ScanClock::TimePoint m_start;
    ScanClock::TimePoint m_deadline;
    double m_limit_seconds;
};

// Owns the channel and the worker for the length of the wait, and returns only once the worker is
// joined or detached. The caller therefore has no thread to look after, whatever the end was.
EngineWait run_engine(ScanContext& context, const FolderBranch& branch)
{
    EngineWaitLoop loop(context, branch);
    auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
    NtfsScanWorker worker = NtfsScanWorker::start(context.routes.ntfs_folder_scan, std::move(sender), branch.folder,
        branch.limit, branch.deep, "NTFS folder scan");
    EngineWait waited = loop.run(receiver);
    // Joining is kept for ends after which the engine has nothing more to send. After a timeout, a
    // cancel or an error the join could block for as long as the engine runs.
    if (waited.worker_done()) {
        worker.join();
    } else {
        // A result that still comes is dropped with the channel.
        receiver.close();
        worker.abandon();
    }
    return waited;
}

// Holds the context and the branch by reference, so it must not outlive the call that made it.
class NtfsFolderBranch {
public:
    NtfsFolderBranch(ScanContext& context, const FolderBranch& branch, std::uint64_t recycled)
        : m_context(context)
        , m_branch(branch)
        , m_recycled(recycled)
    {
    }

    // Success here does not mean that files were found: a timeout, a closed channel and an engine
    // error all go on to a summary. Errors come from a cancel, a missing route, the indexing, the
    // tool fallback or the carving.
    AppResult<void> run()
    {
        emit_mft_phase(m_context, m_branch.task_id, m_branch.folder,
            devices::format_msg("timeLimit", { std::to_string(m_branch.limit.count()) }));
        if (!m_context.routes.ntfs_folder_scan)
            return core::failure(route_unavailable("the NTFS folder scan"));
        EngineWait waited = run_engine(m_context, m_branch);
        // Leaves before any index write, fallback or carving can start.
        if (waited.end == EngineWait::End::Cancelled)
            return core::failure(foundation::AppError::cancelled());

        std::string summary;
        std::uint64_t indexed = 0;
        // A failure skips the tool fallback and leaves indexed at 0, so it goes on to
        // nothing_found, where a deep scan may still carve. Timed out and closed waits come
        // without output and do reach the fallback through index_results.
        if (waited.end == EngineWait::End::Failed)
            summary = report_engine_failure(*waited.error);
        else
            summary = TRY(index_results(waited.output, indexed));
        send(0.93, summary);
        // One indexed file is enough to end the branch here and keep a deep scan from carving.
        if (indexed > 0)
            return {};
        return nothing_found();
    }

private:
    void send(double fraction, const std::string& text)
    {
        emit_scan_progress(m_context, m_branch.task_id, fraction, text, Persist::Yes);
    }

    // The engine's error as the page sees it; returns the summary.
    std::string report_engine_failure(const core::Error& error)
    {
        // The page gets the advice on what to do, the summary just the short reason. The summary
        // is sent afterwards by run, so it replaces the longer text as the latest progress.
        if (error.code == core::ErrorCode::AccessDenied) {
            send(0.88, "Cannot access disk (Access denied): Please right-click and run Vesko as Administrator");
            return "Cannot access disk (Access denied)";
        }
        send(0.88, devices::format_msg("scanFailed", { error.message }));
        return fmt::format("Scan failed: {}", error.message);
    }

    // The engine's candidates, else the tool fallback's files, into the index; returns the summary.
    AppResult<std::string> index_results(const std::optional<ntfs::FolderScanOutput>& output, std::uint64_t& indexed)
    {
        // No output and an output without items both count as zero and take the same road.
        const std::size_t candidates = output ? output->items.size() : 0;
        std::uint64_t from_engine = 0;
        std::uint64_t from_tools = 0;
        if (candidates > 0) {
            send(0.90, fmt::format("Writing {} deleted items to results...", candidates));
            {
                // The lock covers the index write alone and is released before the next progress
                // goes out.
                auto guard = lock_store_for_scan(m_context.store);
                from_engine = TRY(index::index_orphan_batch(*guard, m_branch.task_id, output->items, m_branch.deep));
            }
            if (candidates >= 2)
                send(0.93, fmt::format("Indexed deleted items {}/{}", candidates, candidates));
        } else {
            // The choice goes by the candidates delivered, not by what was indexed: candidates
            // that all fail to be indexed do not bring the tools in.
            from_tools = TRY(ntfs_tool_fallback(m_context, m_branch));
        }
        indexed = from_engine + from_tools;
        // Either the candidates or from_tools is zero. With 12 candidates and 9 indexed the text
        // says 9 and 12; with 4 files from the tools it says 4 and 4.
        const std::uint64_t found = candidates + from_tools;
        const std::string engine_text = output ? output->text : std::string();
        if (output && output->note && !output->note->empty())
            foundation::log_debug(scan_log_target, "NTFS folder MFT audit: {}", *output->note);
        if (indexed > 0) {
            send(0.91,
                fmt::format("Indexed {} deleted files (found {}, including permanently deleted)", indexed, found));
            return fmt::format("Permanently deleted: indexed {} (candidates {}); {}", indexed, found, engine_text);
        }
        std::string summary
            = fmt::format("Permanently deleted: no indexable items found (candidates {}); {}", found, engine_text);
        send(0.94, summary);
        return summary;
    }

    // Quick scans end with a hint. Deep ones carve if a device can be resolved for the folder, and
    // the carving's result then becomes that of the whole branch.
    AppResult<void> nothing_found()
    {
        if (!m_branch.deep) {
            send(0.95, devices::format_msg("quickScanEmpty"));
            return {};
        }
        // Carving reads a device, not a folder, so it depends on this lookup. Without a device the
        // scan ends in success, with or without a hint.
        if (const auto source = devices::resolve_scan_device_of_path(m_branch.folder)) {
            send(0.94, devices::format_msg("noDeletedRunningDeep"));
            // Only free space is carved.
            return carve_below_folder(m_context, m_branch.task_id, m_branch.folder, *source, tools::CarveSpace::Free);
        }
        // The Recycle Bin items are what the user gets; a carving hint would only confuse.
        if (m_recycled == 0)
            send(0.95, devices::format_msg("noDeletedConfigTool"));
        return {};
    }

    ScanContext& m_context;
    const FolderBranch& m_branch;
    std::uint64_t m_recycled;
};

} // namespace

AppResult<void> scan_ntfs_folder(ScanContext& context, const FolderBranch& branch, std::uint64_t recycled)
{
    return NtfsFolderBranch(context, branch, recycled).run();
}

} // namespace quillmar::scan
