// Per-task control shared by the task commands and the scan threads: the pause and cancel flags, the last progress
// fraction sent to the page, whether the task may work on the system disk, and why its results are only partial.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "index/task_store.h"

namespace quillmar::scan {

/// One per process. Each map has its own mutex, held only for one lookup or store (and, for the progress map, for
/// handing one report on), and never while the task store's lock is taken. Ids that were never registered read as
/// not paused, not cancelled, progress 0 and no system disk; setting a flag of such an id does nothing.
class ScanControl {
public:
    /// New flags (false), progress 0, allowSystem false and no partial reason for the id, replacing earlier ones.
    void register_scan_control(std::string_view task_id);

    void set_paused(std::string_view task_id, bool paused);
    /// The cancel flag stays set for the life of the process.
    void request_cancel(std::string_view task_id);
    [[nodiscard]] bool is_cancelled(std::string_view task_id) const;
    [[nodiscard]] bool is_paused(std::string_view task_id) const;

    /// Sets the last-sent progress to the value clamped to [0, 1] (NaN as 0), adding the entry; it may lower it.
    void seed_scan_progress(std::string_view task_id, double progress);
    /// The last-sent progress; 0 for an id without one.
    [[nodiscard]] double last_sent_progress(std::string_view task_id) const;

    /// The fraction a report of progress may send: the larger of progress clamped to [0, 1] and the last one sent
    /// (a NaN counts as smaller), stored as the new last-sent value. deliver runs with that fraction while the
    /// progress mutex is still held, so reports of one task reach the page in the order of their fractions even
    /// when several threads report at once; it must not call back into this object. Returns the fraction.
    double advance_progress(
        std::string_view task_id, double progress, const std::function<void(double fraction)>& deliver);

    void set_allow_system(std::string_view task_id, bool allow);
    [[nodiscard]] bool allow_system(std::string_view task_id) const;

    /// Notes that a step of the scan found only part of what it looks for (a tool that stopped before it listed
    /// everything), with why, in one line of English; the first reason of a task is kept. The scan then ends with
    /// the partial summary instead of the complete one.
    void mark_partial(std::string_view task_id, std::string reason);
    /// The first reason noted for the task; none while its results are whole.
    [[nodiscard]] std::optional<std::string> partial_reason(std::string_view task_id) const;

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    [[nodiscard]] static Flag find_flag(std::mutex& mutex, const index::TextMap<Flag>& flags, std::string_view task_id);

    mutable std::mutex m_cancel_mutex;
    index::TextMap<Flag> m_cancel;
    mutable std::mutex m_pause_mutex;
    index::TextMap<Flag> m_pause;
    mutable std::mutex m_progress_mutex;
    index::TextMap<double> m_progress;
    mutable std::mutex m_allow_mutex;
    index::TextMap<bool> m_allow_system;
    mutable std::mutex m_partial_mutex;
    index::TextMap<std::string> m_partial;
};

/// The progress clamped to [0, 1]; NaN gives 0.
[[nodiscard]] double clamp_progress(double progress);

} // namespace quillmar::scan
