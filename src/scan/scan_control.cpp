// Pause, cancel, last-sent progress, the system-disk permission and the partial reason of each task.
#include "scan/scan_control.h"

#include <algorithm>
#include <cmath>

namespace quillmar::scan {

// Keeps the state that lets other threads steer a scan and lets the scan report back, in maps
// keyed by task id. Registration sets up a task's entries; after that, commands set its flags
// while scan threads poll them. Pause and cancel are shared atomics, so a map's mutex covers only
// the lookup and not the flag access. Progress differs: it is compared, stored and delivered under
// one lock, so reports cannot lower it, while seeding can.
double clamp_progress(double progress)
{
    if (std::isnan(progress))
        return 0.0;
    return std::clamp(progress, 0.0, 1.0);
}

// The locks are taken one after another and never nested, so there is no lock order to keep, but
// another thread may see a task partly registered.
void ScanControl::register_scan_control(std::string_view task_id)
{
    const std::string id(task_id);
    {
        std::lock_guard lock(m_cancel_mutex);
        // A new flag object replaces the old one, so a thread still holding the earlier pointer
        // does not see it reset.
        m_cancel.insert_or_assign(id, std::make_shared<std::atomic<bool>>(false));
    }
    {
        std::lock_guard lock(m_pause_mutex);
        m_pause.insert_or_assign(id, std::make_shared<std::atomic<bool>>(false));
    }
    {
        std::lock_guard lock(m_progress_mutex);
        m_progress.insert_or_assign(id, 0.0);
    }
    {
        std::lock_guard lock(m_allow_mutex);
        m_allow_system.insert_or_assign(id, false);
    }
    std::lock_guard lock(m_partial_mutex);
    m_partial.erase(id);
}

// Returns a copy of the shared pointer, which keeps the flag alive after the mutex is released
// even if the id is registered again. Null means the id is unknown.
ScanControl::Flag ScanControl::find_flag(std::mutex& mutex, const index::TextMap<Flag>& flags, std::string_view task_id)
{
    std::lock_guard lock(mutex);
    const auto found = flags.find(task_id);
    return found == flags.end() ? nullptr : found->second;
}

void ScanControl::set_paused(std::string_view task_id, bool paused)
{
    if (const Flag flag = find_flag(m_pause_mutex, m_pause, task_id))
        flag->store(paused);
}

void ScanControl::request_cancel(std::string_view task_id)
{
    if (const Flag flag = find_flag(m_cancel_mutex, m_cancel, task_id))
        flag->store(true);
}

bool ScanControl::is_cancelled(std::string_view task_id) const
{
    const Flag flag = find_flag(m_cancel_mutex, m_cancel, task_id);
    return flag && flag->load();
}

bool ScanControl::is_paused(std::string_view task_id) const
{
    const Flag flag = find_flag(m_pause_mutex, m_pause, task_id);
    return flag && flag->load();
}

void ScanControl::seed_scan_progress(std::string_view task_id, double progress)
{
    std::lock_guard lock(m_progress_mutex);
    m_progress.insert_or_assign(std::string(task_id), clamp_progress(progress));
}

double ScanControl::last_sent_progress(std::string_view task_id) const
{
    std::lock_guard lock(m_progress_mutex);
    const auto found = m_progress.find(task_id);
    return found == m_progress.end() ? 0.0 : found->second;
}

double ScanControl::advance_progress(
    std::string_view task_id, double progress, const std::function<void(double fraction)>& deliver)
{
    std::lock_guard lock(m_progress_mutex);
    auto found = m_progress.find(task_id);
    if (found == m_progress.end())
        found = m_progress.emplace(std::string(task_id), 0.0).first;
    // A NaN compares false with everything, so it never wins over the last-sent value.
    const double clamped = std::isnan(progress) ? progress : std::clamp(progress, 0.0, 1.0);
    // With 0.40 sent last, a report of 0.35 delivers 0.40 again and one of 0.45 delivers 0.45.
    const double fraction = clamped > found->second ? clamped : found->second;
    found->second = fraction;
    // The mutex is not recursive, so a callback that asked this object for progress would block on
    // itself.
    deliver(fraction);
    return fraction;
}

void ScanControl::set_allow_system(std::string_view task_id, bool allow)
{
    std::lock_guard lock(m_allow_mutex);
    m_allow_system.insert_or_assign(std::string(task_id), allow);
}

bool ScanControl::allow_system(std::string_view task_id) const
{
    std::lock_guard lock(m_allow_mutex);
    const auto found = m_allow_system.find(task_id);
    return found != m_allow_system.end() && found->second;
}

void ScanControl::mark_partial(std::string_view task_id, std::string reason)
{
    std::lock_guard lock(m_partial_mutex);
    // emplace leaves an existing entry alone, which is what keeps the first reason.
    m_partial.emplace(std::string(task_id), std::move(reason));
}

std::optional<std::string> ScanControl::partial_reason(std::string_view task_id) const
{
    std::lock_guard lock(m_partial_mutex);
    const auto found = m_partial.find(task_id);
    if (found == m_partial.end())
        return std::nullopt;
    return found->second;
}

} // namespace quillmar::scan
