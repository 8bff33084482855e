// The page's events at a pace it can follow: at most one "scan-progress" per task in each interval, the latest of
// those that came, and nothing else held back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "index/task_store.h"
#include "scan/event_sink.h"
#include "scan/scan_clock.h"

namespace quillmar::scan {

/// Wraps the page's sink. A "scan-progress" of a task that comes less than the interval after the last one handed
/// on for that task is held, replacing one held before, and handed on once the interval has passed. A
/// "task-status" of the task drops what is held for it: the status is newer, and the page shows its text and
/// fraction instead. Other events pass at once. Engines and steps report as often as their Parts say; the page
/// gets at most one progress event per task in any interval. Handing on happens under one mutex.
class ThrottledEvents final : public EventSink {
public:
    /// Background: a thread hands on what is due; Manual: only flush_due() does (tests with a driven clock).
    enum class Flushing { Background, Manual };

    ThrottledEvents(EventSink& page, const ScanClock& clock,
        std::chrono::nanoseconds interval = std::chrono::milliseconds(200), Flushing flushing = Flushing::Background);
    /// Hands on everything still held.
    ~ThrottledEvents() override;
    ThrottledEvents(const ThrottledEvents&) = delete;
    ThrottledEvents& operator=(const ThrottledEvents&) = delete;

    void emit_event(std::string_view name, const core::Json& payload) override;

    /// Hands on every held progress whose interval has passed.
    void flush_due();

private:
    struct TaskPace {
        std::optional<ScanClock::TimePoint> last_sent;
        std::optional<core::Json> held;
    };

    void hand_on_held(TaskPace& pace);
    void flush_locked(bool everything);
    void run_flusher();

    EventSink& m_page;
    const ScanClock& m_clock;
    std::chrono::nanoseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    index::TextMap<TaskPace> m_tasks;
    std::thread m_flusher;
};

} // namespace quillmar::scan
