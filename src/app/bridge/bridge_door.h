// The bridge's door: every connection waits here, holding no server thread, until the head of its next request has
// come whole; the door then hands the request on, or answers a refused one itself and closes the connection. A
// connection that sends nothing for a second, or whose head has not come whole within a few seconds, is closed, and
// so are the longest-waiting ones when too many wait. Slow, unfinished and refused requests thus never take one of
// the threads that serve the page.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/bridge/bridge_admission.h"
#include "core/result.h"
#include "platform/owned_descriptor.h"
#include "platform/wakeup.h"

namespace quillmar::app {

/// What the door gives the connections that wait at it; the times run on the monotonic clock.
struct DoorLimits {
    /// From the start of the wait to the request's first byte: the HTTP keep-alive time the bridge announces.
    std::chrono::milliseconds idle { 1000 };
    /// From the start of the wait to the head's end.
    std::chrono::milliseconds head { 5000 };
    /// From a refusal sent to the connection's close, while nothing more is read from it: a connection closed with
    /// bytes unread is reset, and a peer still sending its body could lose the refusal to the reset before it reads
    /// it. Meanwhile the unread bytes stop the peer's sending.
    std::chrono::milliseconds refusal_linger { 1000 };
    /// Connections waiting at once: each holds a descriptor, and the program needs its own (the default limit of a
    /// process is 1024).
    std::size_t waiting_connections { 512 };
};

class BridgeDoor {
public:
    /// Why a request with this head (its blank line included) is refused, or none to let it in.
    using Judge = std::function<std::optional<Refusal>(std::string_view head)>;
    /// Takes a request that was let in: its connection and what has arrived of it (the head whole, and whatever
    /// came after it). Runs on the door's thread, so it only hands the request on.
    using Admit = std::function<void(platform::OwnedDescriptor connection, std::string received)>;

    /// The door, not yet open; the OS error when it cannot make its wake-up descriptor.
    [[nodiscard]] static core::Result<std::unique_ptr<BridgeDoor>> create(Admit admit, DoorLimits limits = {});

    ~BridgeDoor();
    BridgeDoor(const BridgeDoor&) = delete;
    BridgeDoor& operator=(const BridgeDoor&) = delete;

    /// Opens the door on a thread of its own, with the judge of every request; nothing once it was closed.
    void open(Judge judge);

    /// The connection waits for its next request, of which received has arrived already (when it comes back from
    /// the request before). Thread-safe; a connection handed to a closed door is closed at once.
    void wait(platform::OwnedDescriptor connection, std::string received = {});

    /// Closes every waiting connection and ends the door's thread; thread-safe, and harmless when repeated.
    void close();

private:
    /// A connection at the door.
    struct Waiting {
        platform::OwnedDescriptor connection;
        /// What has arrived of its next request: bytes of the head, perhaps with bytes that followed it.
        std::string received;
        /// Since when it waits for that request, or since when its refusal was sent.
        std::chrono::steady_clock::time_point since;
        /// Its refusal was sent: it is no longer read, only closed once the linger has passed.
        bool refused { false };
    };
    /// What a step leaves of a connection: it waits on, or it has left the door (handed on or closed).
    enum class Step { Waits, Leaves };

    BridgeDoor(Admit admit, DoorLimits limits, platform::Wakeup wakeup)
        : m_admit(std::move(admit))
        , m_limits(limits)
        , m_wakeup(std::move(wakeup))
    {
    }

    void run();
    void take_arrivals(std::vector<Waiting>& waiting);
    void leave_out_expired(std::vector<Waiting>& waiting) const;
    [[nodiscard]] Step read_from(Waiting& connection);
    [[nodiscard]] Step examine(Waiting& connection);
    [[nodiscard]] Step refuse(Waiting& connection, Refusal refusal) const;
    [[nodiscard]] std::chrono::steady_clock::time_point deadline_of(const Waiting& connection) const;

    Admit m_admit;
    Judge m_judge;
    DoorLimits m_limits;
    platform::Wakeup m_wakeup;
    std::mutex m_mutex;
    /// Connections handed to the door that its thread has not taken yet.
    std::vector<Waiting> m_arrivals;
    bool m_closed { false };
    std::thread m_thread;
};

} // namespace quillmar::app
