// A scan clock whose time moves only when the code under test sleeps or waits on it, or when a test advances it:
// time limits of minutes run in milliseconds, and actions scheduled at set instants (a resume, an engine's
// message) happen exactly then, on the thread that moves the clock past them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "scan/scan_clock.h"

namespace quillmar::testing {

class DrivenClock final : public scan::ScanClock {
public:
    DrivenClock();

    [[nodiscard]] TimePoint now() const override;
    /// Moves the time on by duration, running the actions due on the way.
    void sleep_for(std::chrono::nanoseconds duration) const override;
    /// Looks without waiting; while nothing is found, moves to the next scheduled action within the timeout and
    /// looks again, and finally to the end of the timeout.
    bool wait_for(std::chrono::nanoseconds timeout,
        const std::function<bool(std::chrono::nanoseconds real_wait)>& attempt) const override;

    /// Runs action once the time reaches start() + offset (actions at one instant in the order scheduled).
    void at(std::chrono::nanoseconds offset, std::function<void()> action);
    void advance(std::chrono::nanoseconds duration) { sleep_for(duration); }

    /// The instant the clock was made at.
    [[nodiscard]] TimePoint start() const { return m_start; }
    /// now() - start().
    [[nodiscard]] std::chrono::nanoseconds elapsed() const;

private:
    void advance_to(TimePoint target) const;
    [[nodiscard]] std::optional<TimePoint> next_action_time() const;

    const TimePoint m_start;
    mutable std::mutex m_mutex;
    mutable TimePoint m_now;
    mutable std::multimap<TimePoint, std::function<void()>> m_actions;
};

} // namespace quillmar::testing
