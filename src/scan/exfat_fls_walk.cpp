// The exFAT folder walk through fls.
#include "scan/exfat_fls_walk.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "foundation/log.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "tools/fls_runners.h"

namespace quillmar::scan {

namespace {

using foundation::AppError;
using foundation::AppResult;
using namespace std::chrono_literals;

// Walks folders breadth first: run takes a batch from the front of a queue, has its folders listed
// and their entries imported, and puts the subfolders found at the back. A batch of one goes
// through the context's import route on the scan thread. A larger batch is listed by worker
// threads and imported on the scan thread afterwards, so the workers touch neither the context nor
// the folder cache. Folders already taken are remembered by inode and path, and the walk tests its
// bounds between batches.
constexpr auto shortest_folder_limit = 15s;
constexpr auto longest_folder_limit = 60s;
constexpr auto smallest_budget = 120s;

// What listing one folder gave: the nodes written and the subfolders to list next, or the failure to report.
using FolderOutcome = AppResult<FlsLayerResult>;

// The separator keeps inode and path from running together: inode "1" with path "2/a" and inode
// "12" with path "/a" must not share a key. The same inode under another path counts as another
// folder, so a structure that leads back into itself is ended by the bounds, not by this key.
std::string seen_key(const FlsFolderItem& item)
{
    return item.inode + '\x1f' + tools::normalize_fls_path(item.path);
}

// Serves one walk: the counters and the seen set are not reset by run. It keeps references to its
// arguments, which must outlive it.
class ExfatFlsWalk {
public:
    ExfatFlsWalk(ScanContext& context, const std::string& task_id, const FlsWalk& walk, FlsFolderCache& cache)
        : m_context(context)
        , m_task_id(task_id)
        , m_walk(walk)
        , m_cache(cache)
        , m_workers(fls_worker_count(std::thread::hardware_concurrency()))
    {
    }

    AppResult<std::uint64_t> run(std::vector<FlsFolderItem> first_level)
    {
        // The limit is fixed once, from the number of first-level folders; subfolders found later
        // do not shorten it.
        m_limit = fls_folder_limit(m_walk.scan_budget, first_level.size());
        m_estimate = std::max<std::size_t>(first_level.size(), 1);
        m_queue.assign(first_level.begin(), first_level.end());
        m_started = m_context.clock.now();
        while (!m_queue.empty()) {
            // A cancel or a bound leaves the loop but not the method, so the completion text and
            // the count still follow.
            if (!pause_gate_passes() || bound_reached())
                break;
            std::vector<FlsFolderItem> batch = take_batch();
            // take_batch comes back empty when everything left in the queue was a duplicate; the
            // queue is then empty too and the loop ends.
            if (batch.empty())
                continue;
            // The estimate counts folders done, in hand and waiting, and never shrinks, so the
            // share done stays at or below 1. With 4 done, a batch of 4 and 8 still queued it is
            // 16.
            m_estimate = std::max(m_estimate, m_queue.size() + batch.size() + m_done);
            // A failed listing is an outcome inside the vector; an error of the call itself, such
            // as a failed import after worker listings, ends the walk here.
            std::vector<FolderOutcome> outcomes
                = TRY(batch.size() == 1 ? list_here(batch.front()) : list_on_workers(batch));
            take_outcomes(batch, outcomes);
        }
        emit_scan_progress(m_context, m_task_id, m_walk.band.hi,
            fmt::format("Directory enumeration completed ({} items)", m_items), Persist::Yes);
        return m_items;
    }

private:
    // The pause is waited out here; a cancel ends the walk (not the scan: its summaries still follow).
    bool pause_gate_passes()
    {
        // The cancel is tested while waiting as well, or a paused walk could not be cancelled
        // until it was resumed.
        while (m_context.control.is_paused(m_task_id) && !m_context.control.is_cancelled(m_task_id))
            m_context.clock.sleep_for(200ms);
        return !m_context.control.is_cancelled(m_task_id);
    }

    // Asked before each batch, so a batch already begun is finished and the folder count can pass
    // the bound by part of a batch: 99,999 seen and a batch of 8 end at 100,007.
    bool bound_reached()
    {
        std::string why;
        if (m_seen.size() >= m_walk.bounds.max_folders)
            why = fmt::format("{} folders listed", m_seen.size());
        else if (m_context.clock.now() - m_started >= m_walk.bounds.time_limit)
            why = fmt::format("the time limit of {} s passed",
                std::chrono::duration_cast<std::chrono::seconds>(m_walk.bounds.time_limit).count());
        if (why.empty())
            return false;
        foundation::log_warn(scan_log_target, "exFAT folder walk of {}: stopped, {}; {} folders not listed",
            m_walk.device, why, m_queue.size());
        return true;
    }

    std::vector<FlsFolderItem> take_batch()
    {
        std::vector<FlsFolderItem> batch;
        while (batch.size() < m_workers && !m_queue.empty()) {
            FlsFolderItem item = std::move(m_queue.front());
            m_queue.pop_front();
            // The folder is marked as seen when taken, not when queued. Two equal entries waiting
            // in the queue are therefore caught here, and the second one takes no place in the
            // batch.
            if (m_seen.insert(seen_key(item)).second)
                batch.push_back(std::move(item));
        }
        return batch;
    }

    FlsLayerRequest layer_request(const FlsFolderItem& item) const
    {
        FlsLayerRequest request;
        request.drive_letter = m_walk.drive_letter;
        request.device = m_walk.device;
        request.fls_path = m_walk.fls_path;
        request.folder_inode = item.inode;
        request.folder_path = item.path;
        request.under_deleted_root = m_walk.under_deleted_root;
        request.time_limit = m_limit;
        request.log_path = m_walk.log_path;
        return request;
    }

    // One folder is listed on the scan thread, with the log; its import failing is reported like a listing failure.
    AppResult<std::vector<FolderOutcome>> list_here(const FlsFolderItem& item)
    {
        emit_scan_message(m_context, m_task_id,
            fmt::format(
                "{}\uFF08{}/\uFF09", tools::fls_exfat_command_text(m_walk.device, item.inode, false), item.path));
        const FlsLayerRequest request = layer_request(item);
        std::vector<FolderOutcome> outcomes;
        // A missing route becomes this folder's outcome, so the walk reports it and goes on with
        // the queue.
        outcomes.push_back(m_context.routes.fls_layer_import
                ? m_context.routes.fls_layer_import(m_context, m_task_id, request, m_cache)
                : core::failure(route_unavailable("the fls layer import")));
        return outcomes;
    }

    // Several folders are listed by workers at once; the scan thread imports them afterwards, in batch order.
    AppResult<std::vector<FolderOutcome>> list_on_workers(const std::vector<FlsFolderItem>& batch)
    {
        emit_scan_message(
            m_context, m_task_id, fmt::format("Parallel fls enumeration {} directories...", batch.size()));
        // Each slot starts as a failure and is written by one worker alone, so the slots need no
        // lock and an unwritten one still reads as an error.
        std::vector<AppResult<tools::FlsDirListing>> listings(
            batch.size(), core::failure(AppError::other("fls worker thread exception")));
        {
            // The inner scope ends the workers' life: jthread joins when destroyed, so every
            // listing is complete before the loop below reads it. The listings are declared
            // outside because the workers write into them.
            std::vector<std::jthread> workers;
            workers.reserve(batch.size());
            for (std::size_t i = 0; i < batch.size(); ++i) {
                // Everything but the slot is captured by copy, so a worker shares no state with
                // the walk. An exception leaving a thread would end the process, hence the
                // catch-all inside.
                workers.emplace_back([&slot = listings[i], fls = m_walk.fls_path, device = m_walk.device,
                                         item = batch[i], limit = m_limit]() noexcept {
                    try {
                        slot = tools::fls_list_dir_worker(fls, device, item.inode, item.path, limit);
                    } catch (...) {
                        slot = core::failure(AppError::other("fls worker thread exception"));
                    }
                });
            }
        }
        std::vector<FolderOutcome> outcomes;
        outcomes.reserve(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // The failure keeps its place in the outcomes, which take_outcomes matches to the
            // batch by index.
            if (!listings[i]) {
                outcomes.push_back(core::failure(listings[i].error()));
                continue;
            }
            FlsLayerRequest request = layer_request(batch[i]);
            outcomes.push_back(
                TRY(import_listed_folder(m_context, m_task_id, request, std::move(listings[i]->entries), m_cache)));
        }
        return outcomes;
    }

    // Failures are reported at the position reached before this batch, and they count as done like
    // the others. Otherwise the bar would wait for folders that are never listed again.
    void take_outcomes(const std::vector<FlsFolderItem>& batch, std::vector<FolderOutcome>& outcomes)
    {
        const double span = m_walk.band.hi - m_walk.band.lo;
        const double before = m_walk.band.lo + span * static_cast<double>(m_done) / static_cast<double>(m_estimate);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            ++m_done;
            if (!outcomes[i]) {
                emit_scan_progress(m_context, m_task_id, before,
                    fmt::format(
                        "{} enumeration failed: {}", batch[i].path, foundation::fmt_app_error(outcomes[i].error())));
                continue;
            }
            m_items += outcomes[i]->imported;
            for (FlsFolderItem& subfolder : outcomes[i]->subfolders)
                queue_subfolder(std::move(subfolder));
        }
        emit_scan_progress(m_context, m_task_id,
            m_walk.band.lo + span * static_cast<double>(m_done) / static_cast<double>(m_estimate),
            "Enumerating directories...");
    }

    void queue_subfolder(FlsFolderItem subfolder)
    {
        // Spares the queue folders that were already taken; a duplicate still waiting there passes
        // and is dropped by take_batch.
        if (m_seen.contains(seen_key(subfolder)))
            return;
        if (tools::fls_path_depth(subfolder.path) > m_walk.bounds.max_depth) {
            // One warning stands for all folders beyond the depth bound and names the first; a
            // looping structure could otherwise fill the log.
            if (!m_depth_logged)
                foundation::log_warn(scan_log_target, "exFAT folder walk of {}: folders deeper than {} not listed ({})",
                    m_walk.device, m_walk.bounds.max_depth, subfolder.path);
            m_depth_logged = true;
            return;
        }
        m_queue.push_back(std::move(subfolder));
    }

    ScanContext& m_context;
    const std::string& m_task_id;
    const FlsWalk& m_walk;
    FlsFolderCache& m_cache;
    std::size_t m_workers;
    std::chrono::nanoseconds m_limit { longest_folder_limit };
    std::deque<FlsFolderItem> m_queue;
    // Keys of the folders taken for listing, failed ones included; its size is what the folder
    // bound is measured against.
    std::unordered_set<std::string> m_seen;
    std::size_t m_done { 0 };
    std::size_t m_estimate { 1 };
    std::uint64_t m_items { 0 };
    ScanClock::TimePoint m_started {};
    bool m_depth_logged { false };
};

} // namespace

// A budget of 120 s over 4 folders gives 30 s each. One folder would get 120 s and is cut to 60 s;
// ten would get 12 s and are raised to 15 s. Zero folders count as one, which avoids a division by
// zero.
std::chrono::nanoseconds fls_folder_limit(std::chrono::nanoseconds budget, std::size_t folders)
{
    const std::chrono::nanoseconds shared
        = std::max<std::chrono::nanoseconds>(budget, smallest_budget) / std::max<std::size_t>(folders, 1);
    return std::clamp<std::chrono::nanoseconds>(shared, shortest_folder_limit, longest_folder_limit);
}

// Zero is how the standard library says the processor count is unknown. 2 processors give 4
// workers, 6 give 6 and 16 give 8.
std::size_t fls_worker_count(unsigned processors)
{
    if (processors == 0)
        return 4;
    return std::clamp<std::size_t>(processors, 4, 8);
}

AppResult<std::uint64_t> walk_exfat_folders(ScanContext& context, const std::string& task_id, const FlsWalk& walk,
    std::vector<FlsFolderItem> first_level, FlsFolderCache& cache)
{
    return ExfatFlsWalk(context, task_id, walk, cache).run(std::move(first_level));
}

} // namespace quillmar::scan
