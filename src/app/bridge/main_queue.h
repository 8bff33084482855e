// The bridge's main thread: calls and jobs from the server's threads run here one at a time, in arrival order,
// until an exit is asked for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace quillmar::app {

class MainQueue {
public:
    /// Queues job for the main thread; false once an exit was asked for (the job will not run).
    bool post(std::function<void()> job);
    /// Ends the loop with code; the first request wins. From any thread.
    void request_exit(int code);
    /// Runs jobs until an exit is asked for; the exit code. Jobs still queued then are dropped.
    int run();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::optional<int> m_exit_code;
};

} // namespace quillmar::app
