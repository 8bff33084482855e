// The growable pool: one queue, detached workers that share its state, and a destructor that waits for them.
#include "commands/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillmar::commands {

struct BlockingPool::State {
    Limits limits;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_ended;
    std::deque<std::function<void()>> queue;
    std::size_t threads { 0 };
    std::size_t idle { 0 };
    bool ending { false };
};

namespace {

void run_one(std::function<void()>& job)
{
    try {
        job();
    } catch (...) {
        // Jobs report their own failures; one that throws anyway must not take the thread or the program down.
    }
}

} // namespace

void BlockingPool::worker_loop(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            std::function<void()> job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            run_one(job);
            job = nullptr;
            lock.lock();
            continue;
        }
        if (state->ending)
            break;
        ++state->idle;
        const bool woken = state->work_ready.wait_for(
            lock, state->limits.keep_alive, [&] { return !state->queue.empty() || state->ending; });
        --state->idle;
        if (!woken)
            break;
    }
    --state->threads;
    state->all_ended.notify_all();
}

BlockingPool::BlockingPool()
    : BlockingPool(Limits {})
{
}

BlockingPool::BlockingPool(Limits limits)
    : m_state(std::make_shared<State>())
{
    m_state->limits = limits;
}

BlockingPool::~BlockingPool()
{
    std::unique_lock lock(m_state->mutex);
    m_state->ending = true;
    m_state->work_ready.notify_all();
    m_state->all_ended.wait(lock, [&] { return m_state->threads == 0; });
}

bool BlockingPool::submit(std::function<void()> job)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->ending)
        return false;
    m_state->queue.push_back(std::move(job));
    // Jobs queued ahead may already have claimed the idle threads; a new thread is started for every job beyond
    // them.
    if (m_state->queue.size() <= m_state->idle) {
        m_state->work_ready.notify_one();
        return true;
    }
    if (m_state->threads >= m_state->limits.max_threads)
        return true;
    try {
        std::thread(&BlockingPool::worker_loop, m_state).detach();
        ++m_state->threads;
    } catch (const std::system_error&) {
        if (m_state->threads == 0) {
            m_state->queue.pop_back();
            return false;
        }
    }
    return true;
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace quillmar::commands
