// The driven clock.
#include "support/driven_clock.h"

#include <algorithm>

namespace quillmar::testing {

DrivenClock::DrivenClock()
    : m_start(TimePoint {} + std::chrono::hours(1000))
    , m_now(m_start)
{
}

scan::ScanClock::TimePoint DrivenClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::chrono::nanoseconds DrivenClock::elapsed() const
{
    return now() - m_start;
}

void DrivenClock::at(std::chrono::nanoseconds offset, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_actions.emplace(m_start + offset, std::move(action));
}

void DrivenClock::sleep_for(std::chrono::nanoseconds duration) const
{
    advance_to(now() + duration);
}

// Takes one due action per round and looks at the map afresh, so an action scheduled by another
// within target runs in the same advance. Going to 5 s with actions at 2 s and 4 s, they see 2 s
// and 4 s, and the clock ends at 5 s.
void DrivenClock::advance_to(TimePoint target) const
{
    while (true) {
        std::function<void()> action;
        {
            std::lock_guard lock(m_mutex);
            const auto due = m_actions.begin();
            if (due == m_actions.end() || due->first > target) {
                m_now = std::max(m_now, target);
                return;
            }
            // An action scheduled for an instant already past runs at the next advance, without
            // turning the clock back.
            m_now = std::max(m_now, due->first);
            action = std::move(due->second);
            m_actions.erase(due);
        }
        // Outside the lock: an action may read the clock or schedule another.
        action();
    }
}

std::optional<scan::ScanClock::TimePoint> DrivenClock::next_action_time() const
{
    std::lock_guard lock(m_mutex);
    if (m_actions.empty())
        return std::nullopt;
    return m_actions.begin()->first;
}

bool DrivenClock::wait_for(
    std::chrono::nanoseconds timeout, const std::function<bool(std::chrono::nanoseconds real_wait)>& attempt) const
{
    const TimePoint end = now() + timeout;
    while (true) {
        if (attempt(std::chrono::nanoseconds::zero()))
            return true;
        const auto next = next_action_time();
        // An action due exactly at end still runs and is followed by a look; with nothing left
        // before end, the last look comes at end itself.
        if (!next || *next > end) {
            advance_to(end);
            return attempt(std::chrono::nanoseconds::zero());
        }
        advance_to(*next);
    }
}

} // namespace quillmar::testing
