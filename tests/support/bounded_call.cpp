// Bounded waits for calls that may block.
#include "support/bounded_call.h"

#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quillmar::testing {

bool returns_within(
    std::chrono::milliseconds limit, const std::function<void()>& call, const std::function<void()>& release)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool in_time = done.wait_for(limit) == std::future_status::ready;
    if (!in_time)
        release();
    worker.join();
    done.get(); // an exception of the call is the test's
    return in_time;
}

void let_fifo_readers_go(const std::string& path)
{
    // Without a reader waiting, a non-blocking open for writing fails (ENXIO) rather than waiting itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace quillmar::testing
