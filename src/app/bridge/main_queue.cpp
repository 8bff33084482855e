/*
 * Hands jobs from other threads to the one in run(); m_mutex guards the jobs and the exit code,
 * which goes before jobs still waiting.
 */
#include "app/bridge/main_queue.h"

namespace quillmar::app {

bool MainQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exit_code)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_one();
    return true;
}

void MainQueue::request_exit(int code)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_exit_code)
            m_exit_code = code;
    }
    m_changed.notify_all();
}

int MainQueue::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_exit_code || !m_jobs.empty(); });
        if (m_exit_code) {
            m_jobs.clear();
            return *m_exit_code;
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Unlocked while the job runs, so that it can itself post or request an exit without a
        // deadlock.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace quillmar::app
