/*
 * Runs one thread that polls all waiting connections and moves each towards admission, refusal or
 * expiry. Other threads only append to the arrivals under the mutex and signal the wake-up; the
 * thread then moves them into a list of its own, which needs no lock. Each round drops expired
 * connections, sleeps until a socket is readable, a deadline passes or the wake-up fires, then
 * reads what came. Closing sets a flag, wakes the thread and joins it.
 */
#include "app/bridge/bridge_door.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/bridge/request_head.h"
#include "platform/stream_socket.h"

namespace quillmar::app {

namespace {

using Clock = std::chrono::steady_clock;

// What one read from a connection takes at most.
constexpr std::size_t read_chunk_bytes = 4096;

core::Bytes bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

core::Result<std::unique_ptr<BridgeDoor>> BridgeDoor::create(Admit admit, DoorLimits limits)
{
    platform::Wakeup wakeup = TRY(platform::Wakeup::create());
    return std::unique_ptr<BridgeDoor>(new BridgeDoor(std::move(admit), limits, std::move(wakeup)));
}

BridgeDoor::~BridgeDoor()
{
    close();
}

void BridgeDoor::open(Judge judge)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_thread.joinable())
        return;
    // Set before the thread starts and not changed afterwards, so the thread reads it without the
    // lock. Connections handed over before this point stay queued until the first round.
    m_judge = std::move(judge);
    m_thread = std::thread([this] { run(); });
}

void BridgeDoor::wait(platform::OwnedDescriptor connection, std::string received)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // The clock starts at the hand-over, so time spent in the queue counts towards the
        // deadlines.
        m_arrivals.push_back(Waiting { std::move(connection), std::move(received), Clock::now() });
    }
    m_wakeup.signal();
}

void BridgeDoor::close()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_arrivals.clear();
        // Taking the thread out under the lock leaves a repeated call nothing to join. The join
        // itself happens unlocked, because run needs the mutex to see the flag and end.
        thread = std::move(m_thread);
    }
    m_wakeup.signal();
    if (thread.joinable())
        thread.join();
}

void BridgeDoor::run()
{
    std::vector<Waiting> waiting;
    // The sockets read in this round, and where each stands in waiting.
    std::vector<int> sockets;
    std::vector<std::size_t> read_positions;
    for (;;) {
        // Cleared before the flag and the arrivals are looked at: a signal that comes later stays
        // pending and ends the wait below at once. Clearing after them could swallow it and leave
        // a new connection unnoticed.
        m_wakeup.clear();
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
        }
        take_arrivals(waiting);
        leave_out_expired(waiting);

        sockets.clear();
        read_positions.clear();
        auto deadline = Clock::time_point::max();
        for (std::size_t index = 0; index < waiting.size(); ++index) {
            deadline = std::min(deadline, deadline_of(waiting[index]));
            if (waiting[index].refused)
                continue;
            sockets.push_back(waiting[index].connection.get());
            read_positions.push_back(index);
        }
        auto readable = platform::wait_for_readable(sockets, deadline, m_wakeup.descriptor());
        if (!readable)
            continue;
        std::vector<bool> left(waiting.size(), false);
        for (const std::size_t ready : *readable) {
            // The result indexes the sockets, not the waiting list. With three waiting and the
            // first refused, the positions are {1, 2}, so ready 0 means connection 1.
            const std::size_t index = read_positions[ready];
            left[index] = read_from(waiting[index]) == Step::Leaves;
        }
        std::size_t kept = 0;
        for (std::size_t index = 0; index < waiting.size(); ++index) {
            if (left[index])
                continue;
            // Survivors slide down in order; the test avoids moving an element onto itself.
            if (kept != index)
                waiting[kept] = std::move(waiting[index]);
            ++kept;
        }
        waiting.resize(kept);
    }
}

void BridgeDoor::take_arrivals(std::vector<Waiting>& waiting)
{
    std::vector<Waiting> arrivals;
    {
        std::lock_guard lock(m_mutex);
        arrivals.swap(m_arrivals);
    }
    for (auto& arrival : arrivals) {
        // A connection back from its request may hold the next one whole already.
        if (examine(arrival) == Step::Waits)
            waiting.push_back(std::move(arrival));
    }
    // The limit applies after examination, so a request that arrived whole is let in however many
    // wait. With 514 left and a limit of 512, the two with the oldest start are closed.
    while (waiting.size() > m_limits.waiting_connections) {
        auto longest = std::ranges::min_element(waiting, {}, &Waiting::since);
        waiting.erase(longest);
    }
}

void BridgeDoor::leave_out_expired(std::vector<Waiting>& waiting) const
{
    const auto now = Clock::now();
    std::erase_if(waiting, [&](const Waiting& connection) { return deadline_of(connection) <= now; });
}

// Reading never renews the start, so sending byte by byte gains no time. With the defaults, a
// first byte after 900 ms moves the deadline from 1000 to 5000 ms after that same start.
Clock::time_point BridgeDoor::deadline_of(const Waiting& connection) const
{
    if (connection.refused)
        return connection.since + m_limits.refusal_linger;
    if (connection.received.empty())
        return connection.since + m_limits.idle;
    return connection.since + m_limits.head;
}

BridgeDoor::Step BridgeDoor::read_from(Waiting& connection)
{
    std::array<std::uint8_t, read_chunk_bytes> buffer {};
    // Below the limit by at least one byte, since examine refuses a headless connection that
    // reaches it; a zero-length read would look like the peer's end. With 65000 bytes held, room
    // is 536.
    const std::size_t room = std::min(buffer.size(), max_request_head_bytes - connection.received.size());
    auto got = platform::receive_arrived(connection.connection.get(), std::span(buffer).first(room));
    // An error or zero bytes, the peer's end of sending, drops the connection; an empty optional
    // only means nothing has arrived yet.
    if (!got || (*got && **got == 0))
        return Step::Leaves;
    if (!*got)
        return Step::Waits;
    connection.received.append(reinterpret_cast<const char*>(buffer.data()), **got);
    return examine(connection);
}

BridgeDoor::Step BridgeDoor::examine(Waiting& connection)
{
    const auto head_length = request_head_length(connection.received);
    if (!head_length) {
        if (connection.received.size() < max_request_head_bytes)
            return Step::Waits;
        return refuse(connection, Refusal::HeadTooLarge);
    }
    // The judge sees the head alone, while bytes that followed it travel on with the connection.
    if (const auto refusal = m_judge(std::string_view(connection.received).substr(0, *head_length)))
        return refuse(connection, *refusal);
    m_admit(std::move(connection.connection), std::move(connection.received));
    return Step::Leaves;
}

BridgeDoor::Step BridgeDoor::refuse(Waiting& connection, Refusal refusal) const
{
    // The refusal is the first thing sent on the connection since its last answer went out whole, so the socket's
    // buffer takes it at once; a peer too slow even for that loses nothing it asked for.
    const auto response = refusal_response(refusal);
    if (!platform::send_without_waiting(connection.connection.get(), bytes_of(response)))
        return Step::Leaves;
    // Ends only the sending side, so the peer sees the response finish while the socket stays open
    // for the linger.
    platform::shutdown_socket_sending(connection.connection.get());
    connection.refused = true;
    // Restarts the clock, as the linger counts from the refusal and not from the start of the
    // wait.
    connection.since = Clock::now();
    connection.received = std::string();
    return Step::Waits;
}

} // namespace quillmar::app
