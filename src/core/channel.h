// A channel between threads: many senders, one receiver, optionally bounded. Either end can close it, and each end
// notices when the other is gone, so a worker whose receiver was dropped stops, and a receiver whose senders all
// ended sees the end instead of waiting forever.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmar::core {

template <typename T> class Sender;
template <typename T> class Receiver;

namespace channel_detail {

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable readable; // a value arrived or the last sender left
    std::condition_variable writable; // room appeared or the receiver left
    std::deque<T> queue;
    std::optional<std::size_t> bound;
    std::size_t senders { 0 };
    bool receiver_open { true };
};

} // namespace channel_detail

/// The sending end. Copies share the channel; the channel ends for the receiver when the last copy is dropped or
/// closed.
template <typename T> class Sender {
public:
    Sender(const Sender& other)
        : m_state(other.m_state)
    {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(Sender&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { close(); }

    /// Delivers value, waiting for room on a full bounded channel. False when the receiver is gone (the value is
    /// dropped) or this sender was closed.
    bool send(T value)
    {
        if (!m_state)
            return false;
        std::unique_lock lock(m_state->mutex);
        m_state->writable.wait(lock,
            [&] { return !m_state->receiver_open || !m_state->bound || m_state->queue.size() < *m_state->bound; });
        if (!m_state->receiver_open)
            return false;
        m_state->queue.push_back(std::move(value));
        m_state->readable.notify_one();
        return true;
    }

    /// True while the receiver is there.
    bool is_receiver_open() const
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_open;
    }

    /// Drops this end; values already sent stay readable.
    void close()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
            m_state->readable.notify_all();
        }
        m_state.reset();
    }

private:
    friend class Receiver<T>;
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t> bound);

    explicit Sender(std::shared_ptr<channel_detail::State<T>> state)
        : m_state(std::move(state))
    {
    }

    std::shared_ptr<channel_detail::State<T>> m_state;
};

/// What a timed receive found.
enum class ReceiveStatus { Value, TimedOut, Disconnected };

/// The receiving end; move-only. Dropping or closing it makes every later send fail and wakes waiting senders.
template <typename T> class Receiver {
public:
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    /// The next value, waiting as long as a sender remains; none once the queue is empty and all senders are gone.
    std::optional<T> receive()
    {
        if (!m_state)
            return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        m_state->readable.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take(lock);
    }

    /// The next value if one arrives within timeout. status tells a time-out from the end of the channel.
    std::optional<T> receive_for(std::chrono::nanoseconds timeout, ReceiveStatus& status)
    {
        if (!m_state) {
            status = ReceiveStatus::Disconnected;
            return std::nullopt;
        }
        std::unique_lock lock(m_state->mutex);
        const bool ready = m_state->readable.wait_for(
            lock, timeout, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        if (!ready) {
            status = ReceiveStatus::TimedOut;
            return std::nullopt;
        }
        std::optional<T> value = take(lock);
        status = value ? ReceiveStatus::Value : ReceiveStatus::Disconnected;
        return value;
    }

    /// A value if one is queued now.
    std::optional<T> try_receive(ReceiveStatus& status) { return receive_for(std::chrono::nanoseconds { 0 }, status); }

    /// Drops this end: queued values are discarded and senders fail from now on.
    void close()
    {
        if (!m_state)
            return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_open = false;
            dropped.swap(m_state->queue);
            m_state->writable.notify_all();
        }
        m_state.reset();
    }

private:
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t> bound);

    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state)
        : m_state(std::move(state))
    {
    }

    std::optional<T> take(std::unique_lock<std::mutex>&)
    {
        if (m_state->queue.empty())
            return std::nullopt;
        T value = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        m_state->writable.notify_one();
        return value;
    }

    std::shared_ptr<channel_detail::State<T>> m_state;
};

/// A new channel; with a bound, send waits while that many values are queued (a bound of 0 counts as 1).
template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> bound = std::nullopt)
{
    auto state = std::make_shared<channel_detail::State<T>>();
    if (bound)
        state->bound = std::max<std::size_t>(*bound, 1);
    state->senders = 1;
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace quillmar::core
