// The pool that runs the asynchronous commands' work: it grows a thread whenever a job finds no idle one (dialogs
// and previews hold threads for long), up to a ceiling, and lets threads go after they have idled a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quillmar::commands {

class BlockingPool {
public:
    struct Limits {
        std::size_t max_threads { 512 };
        /// How long an idle thread waits for work before it ends.
        std::chrono::milliseconds keep_alive { std::chrono::seconds(10) };
    };

    BlockingPool();
    explicit BlockingPool(Limits limits);
    /// Runs every job already submitted to its end, then returns; jobs submitted meanwhile are refused.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    /// Queues the job; a job that throws is stopped there and the thread goes on. False when the job will never
    /// run: the pool is ending, or it has no thread and cannot start one.
    [[nodiscard]] bool submit(std::function<void()> job);

    /// Threads alive now (running or idle).
    [[nodiscard]] std::size_t thread_count() const;

private:
    struct State;
    // Workers hold the shared state themselves, so the last one may finish after the pool object is gone.
    static void worker_loop(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace quillmar::commands
