/*
 * Numbers events, keeps the newest in a bounded backlog and hands them to streams that each bring
 * their own read position. One mutex guards the backlog, the counters and the stream lists.
 * Waiting readers wake when an event comes, a stream is pushed out or the hub closes. close_stream
 * is due even for a stream already ended, as it clears its number from the ended set.
 */
#include "app/bridge/event_hub.h"

#include "core/json_writer.h"

namespace quillmar::app {

void EventHub::emit_event(std::string_view name, const core::Json& payload)
{
    core::Json message { { "event", std::string(name) }, { "payload", payload } };
    // A payload may carry names read from disk; the system's writer turns bytes that are no UTF-8 into U+FFFD.
    std::string data = core::to_json_text(message);
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(HubEvent { m_next_id++, std::move(data) });
        // With a backlog of 4096, event 4097 pushes out event 1.
        while (m_events.size() > m_backlog)
            m_events.pop_front();
    }
    m_changed.notify_all();
}

std::uint64_t EventHub::next_id() const
{
    std::lock_guard lock(m_mutex);
    return m_next_id;
}

std::uint64_t EventHub::open_stream()
{
    std::uint64_t stream = 0;
    {
        std::lock_guard lock(m_mutex);
        stream = m_next_stream++;
        m_streams.push_back(stream);
        while (m_streams.size() > m_stream_limit) {
            m_ended_streams.insert(m_streams.front());
            m_streams.pop_front();
        }
    }
    // Wakes all readers, because waking one might miss the stream just ended.
    m_changed.notify_all();
    return stream;
}

void EventHub::close_stream(std::uint64_t stream)
{
    std::lock_guard lock(m_mutex);
    m_ended_streams.erase(stream);
    std::erase(m_streams, stream);
}

bool EventHub::has_ended(std::uint64_t stream) const
{
    // Callers must hold m_mutex.
    return m_closed || m_ended_streams.contains(stream);
}

StreamRead EventHub::read_stream(std::uint64_t stream, std::uint64_t from, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Event 7 exists once m_next_id is 8, hence "greater than from".
    m_changed.wait_for(lock, wait, [&] { return has_ended(stream) || m_next_id > from; });
    StreamRead read;
    if (has_ended(stream)) {
        read.ended = true;
        return read;
    }
    for (const auto& event : m_events) {
        if (event.id >= from)
            read.events.push_back(event);
    }
    return read;
}

void EventHub::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool EventHub::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t EventHub::open_streams() const
{
    std::lock_guard lock(m_mutex);
    return m_streams.size();
}

} // namespace quillmar::app
