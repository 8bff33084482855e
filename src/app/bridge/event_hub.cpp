#include "app/bridge/event_hub.h"

namespace quillmar::app {

void EventHub::emit_event(std::string_view name, const core::Json& payload)
{
    core::Json message { { "event", std::string(name) }, { "payload", payload } };
    std::string data = message.dump();
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(HubEvent { m_next_id++, std::move(data) });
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

std::vector<HubEvent> EventHub::read_from(std::uint64_t from, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_closed || m_next_id > from; });
    std::vector<HubEvent> events;
    if (m_closed)
        return events;
    for (const auto& event : m_events) {
        if (event.id >= from)
            events.push_back(event);
    }
    return events;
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

void EventHub::stream_opened()
{
    std::lock_guard lock(m_mutex);
    ++m_streams;
}

void EventHub::stream_closed()
{
    std::lock_guard lock(m_mutex);
    --m_streams;
}

std::size_t EventHub::open_streams() const
{
    std::lock_guard lock(m_mutex);
    return m_streams;
}

} // namespace quillmar::app
