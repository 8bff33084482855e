// The bridge's events on their way to the page: each gets the next id and waits in a bounded backlog, from which
// every event stream reads what it has not sent yet, so a stream that reconnects with its last id misses nothing
// that is still kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scan/event_sink.h"

namespace quillmar::app {

struct HubEvent {
    std::uint64_t id { 0 };
    std::string data; ///< {"event": name, "payload": payload}, compact
};

class EventHub final : public scan::EventSink {
public:
    explicit EventHub(std::size_t backlog = 4096)
        : m_backlog(backlog)
    {
    }

    void emit_event(std::string_view name, const core::Json& payload) override;

    /// The id the next event gets; a new stream starts reading there.
    [[nodiscard]] std::uint64_t next_id() const;

    /// The kept events from id `from` on, waiting up to `wait` for one when there is none yet; empty on time-out
    /// or once closed.
    [[nodiscard]] std::vector<HubEvent> read_from(std::uint64_t from, std::chrono::milliseconds wait);

    /// Streams end; later reads answer at once.
    void close();
    [[nodiscard]] bool closed() const;

    /// Streams being read now (counted by the bridge).
    void stream_opened();
    void stream_closed();
    [[nodiscard]] std::size_t open_streams() const;

private:
    std::size_t m_backlog;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HubEvent> m_events;
    std::uint64_t m_next_id { 1 };
    std::size_t m_streams { 0 };
    bool m_closed { false };
};

} // namespace quillmar::app
