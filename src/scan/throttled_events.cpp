// Pacing of the page's progress events.
#include "scan/throttled_events.h"

namespace quillmar::scan {

namespace {

// Passes events to the page and holds back progress that follows too soon after the same task's
// last one. Each task has a pace, made by its first progress and dropped by its final status, with
// the time of the last hand-on and at most one held payload. Held payloads leave through the
// flusher thread, flush_due() or the destructor. One mutex covers the paces and the calls to the
// page, so the page's sink must not emit back into this object from within such a call.
constexpr std::string_view progress_event = "scan-progress";
constexpr std::string_view status_event = "task-status";

// Payloads without a text "taskId" give the empty id, so their progress shares one pace.
std::string task_of(const core::Json& payload)
{
    const auto found = payload.find("taskId");
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_final_status(const core::Json& payload)
{
    const auto status = payload.find("status");
    if (status == payload.end() || !status->is_string())
        return false;
    const index::TaskStatus code = index::parse_task_status(status->get<std::string>());
    return code == index::TaskStatus::Completed || code == index::TaskStatus::Failed
        || code == index::TaskStatus::Cancelled;
}

} // namespace

ThrottledEvents::ThrottledEvents(
    EventSink& page, const ScanClock& clock, std::chrono::nanoseconds interval, Flushing flushing)
    : m_page(page)
    , m_clock(clock)
    , m_interval(interval)
{
    // The thread may run before the constructor returns. It uses the mutex, the condition and the
    // map, which are declared before m_flusher and so already exist.
    if (flushing == Flushing::Background)
        m_flusher = std::thread([this] { run_flusher(); });
}

ThrottledEvents::~ThrottledEvents()
{
    {
        // Set under the mutex, so that the flusher cannot test the flag, miss the notification and
        // then sleep on.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // In Manual mode no thread was started and there is nothing to join. The join comes before the
    // last flush and without the mutex, which the flusher needs in order to finish.
    if (m_flusher.joinable())
        m_flusher.join();
    std::lock_guard lock(m_mutex);
    flush_locked(true);
}

void ThrottledEvents::emit_event(std::string_view name, const core::Json& payload)
{
    std::lock_guard lock(m_mutex);
    const std::string task_id = task_of(payload);
    if (name == progress_event) {
        TaskPace& pace = m_tasks[task_id];
        const ScanClock::TimePoint now = m_clock.now();
        // With an interval of 200 ms and a progress sent at 0, those at 50 and 120 ms are held,
        // the second replacing the first, and one at 210 ms passes at once. A task's first
        // progress has no last_sent and is never held.
        if (pace.last_sent && now - *pace.last_sent < m_interval) {
            pace.held = payload;
            m_wake.notify_all();
            return;
        }
        // What is still held is older than this payload and would otherwise reach the page after
        // it.
        pace.held.reset();
        pace.last_sent = now;
        m_page.emit_event(name, payload);
        return;
    }
    const auto found = m_tasks.find(task_id);
    if (found != m_tasks.end() && name == status_event) {
        found->second.held.reset();
        // A finished task reports no more progress; its pace is forgotten.
        if (is_final_status(payload))
            m_tasks.erase(found);
    }
    m_page.emit_event(name, payload);
}

void ThrottledEvents::flush_due()
{
    std::lock_guard lock(m_mutex);
    flush_locked(false);
}

void ThrottledEvents::hand_on_held(TaskPace& pace)
{
    if (!pace.held)
        return;
    const core::Json held = std::move(*pace.held);
    // Emptied before the page is called, so the same progress is not sent twice. The interval
    // starts again from this hand-on, not from when the progress was reported.
    pace.held.reset();
    pace.last_sent = m_clock.now();
    m_page.emit_event(progress_event, held);
}

void ThrottledEvents::flush_locked(bool everything)
{
    const ScanClock::TimePoint now = m_clock.now();
    for (auto& [task_id, pace] : m_tasks) {
        if (pace.held && (everything || !pace.last_sent || now - *pace.last_sent >= m_interval))
            hand_on_held(pace);
    }
}

void ThrottledEvents::run_flusher()
{
    // Looks four times an interval, so a held progress waits at most a quarter interval past its due time.
    const auto look_every = m_interval / 4;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The wait releases the mutex, which lets emit_event in between looks. Only m_stopping
        // ends it early; what is not yet due by then is left to the destructor.
        m_wake.wait_for(lock, look_every, [this] { return m_stopping; });
        flush_locked(false);
    }
}

} // namespace quillmar::scan
