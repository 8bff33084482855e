// The bridge's events on their way to the page: each gets the next id and waits in a bounded backlog, from which
// every event stream reads what it has not sent yet, so a stream that reconnects with its last id misses nothing
// that is still kept. Only a few streams are read at once: each holds a server thread for as long as it is open, and
// a page that reloads (or many tabs) must never take them all from the commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "scan/event_sink.h"

namespace quillmar::app {

struct HubEvent {
    std::uint64_t id { 0 };
    std::string data; ///< {"event": name, "payload": payload}, compact; bytes that are no UTF-8 read U+FFFD
};

/// One read of a stream: the events it has not sent yet, and whether it is to end now (the hub closed, or a newer
/// stream took its place).
struct StreamRead {
    std::vector<HubEvent> events;
    bool ended { false };
};

class EventHub final : public scan::EventSink {
public:
    /// Streams read at once by default: room for a few tabs, while the bridge's threads stay free for commands.
    static constexpr std::size_t default_stream_limit = 8;

    explicit EventHub(std::size_t backlog = 4096, std::size_t stream_limit = default_stream_limit)
        : m_backlog(backlog)
        , m_stream_limit(stream_limit)
    {
    }

    void emit_event(std::string_view name, const core::Json& payload) override;

    /// The id the next event gets; a new stream starts reading there.
    [[nodiscard]] std::uint64_t next_id() const;

    /// A new stream's number. When the limit is reached, the oldest stream open is ended: a read of it that waits
    /// answers at once, and so does every later one.
    [[nodiscard]] std::uint64_t open_stream();
    /// The stream is no longer read (it ended, or its peer went away).
    void close_stream(std::uint64_t stream);

    /// The kept events from id `from` on, waiting up to `wait` for one when there is none yet; no events once the
    /// stream has ended.
    [[nodiscard]] StreamRead read_stream(std::uint64_t stream, std::uint64_t from, std::chrono::milliseconds wait);

    /// Streams end; later reads answer at once.
    void close();
    [[nodiscard]] bool closed() const;

    /// Streams being read now that have not been ended.
    [[nodiscard]] std::size_t open_streams() const;

private:
    [[nodiscard]] bool has_ended(std::uint64_t stream) const;

    std::size_t m_backlog;
    std::size_t m_stream_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HubEvent> m_events;
    std::uint64_t m_next_id { 1 };
    /// Open streams in the order they opened, the oldest first.
    std::deque<std::uint64_t> m_streams;
    /// Streams ended to make room that have not been closed yet.
    std::set<std::uint64_t> m_ended_streams;
    std::uint64_t m_next_stream { 1 };
    bool m_closed { false };
};

} // namespace quillmar::app
