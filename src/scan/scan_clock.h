// The clock a scan measures and waits with: monotonic time, sleeps and timed waits. Scans take it from their
// context, so tests drive time instead of waiting for it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/channel.h"

namespace quillmar::scan {

class ScanClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~ScanClock() = default;

    /// Monotonic now.
    [[nodiscard]] virtual TimePoint now() const = 0;

    /// Lets the duration pass.
    virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;

    /// Waits at most timeout for what attempt looks at. attempt(real_wait) looks, waiting up to real_wait of real
    /// time itself, and answers whether it found it; the clock decides how long each look may wait (the whole
    /// timeout for a real clock, nothing for a driven one, which moves its own time instead). Returns the last
    /// answer.
    virtual bool wait_for(std::chrono::nanoseconds timeout,
        const std::function<bool(std::chrono::nanoseconds real_wait)>& attempt) const = 0;
};

/// The steady clock, real sleeps and real waits.
class SteadyScanClock final : public ScanClock {
public:
    [[nodiscard]] TimePoint now() const override;
    void sleep_for(std::chrono::nanoseconds duration) const override;
    bool wait_for(std::chrono::nanoseconds timeout,
        const std::function<bool(std::chrono::nanoseconds real_wait)>& attempt) const override;
};

/// The next message of a channel, waiting at most timeout on the clock. status tells a message (Value), the end of
/// the channel (Disconnected) and silence (TimedOut) apart.
template <typename T>
[[nodiscard]] std::optional<T> receive_within(
    const ScanClock& clock, core::Receiver<T>& receiver, std::chrono::nanoseconds timeout, core::ReceiveStatus& status)
{
    std::optional<T> message;
    status = core::ReceiveStatus::TimedOut;
    clock.wait_for(timeout, [&](std::chrono::nanoseconds real_wait) {
        message = receiver.receive_for(real_wait, status);
        return status != core::ReceiveStatus::TimedOut;
    });
    return message;
}

} // namespace quillmar::scan
