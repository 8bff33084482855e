// The watched wait sleeps in the child's own wait, so a tool that ends is noticed at once.
#include "tools/watched_wait.h"

#include <algorithm>

#include "tools/child_registry.h"

namespace quillmar::tools {

WatchedWait wait_watched(platform::ChildProcess& child, std::optional<ToolTimeLimit> limit, const CancelCheck& cancel,
    std::chrono::milliseconds poll_interval)
{
    using Clock = platform::ChildClock;
    const auto process_id = static_cast<std::uint32_t>(std::max(child.pid(), 0));
    const auto started = Clock::now();
    const auto finish = [&](WatchedWait::End end) {
        WatchedWait wait { end, child.kill_and_reap() };
        untrack_child(process_id);
        return wait;
    };
    for (;;) {
        std::chrono::nanoseconds wait = poll_interval;
        if (limit)
            wait = std::clamp(*limit - (Clock::now() - started), std::chrono::nanoseconds::zero(), wait);
        // A failed look counts as still running; the limit and the cancel check still end the wait.
        if (const auto exit = child.wait_until(Clock::now() + wait); exit && *exit)
            return finish(WatchedWait::End::Exited);
        if (is_cancel_requested(cancel))
            return finish(WatchedWait::End::Cancelled);
        if (limit && Clock::now() - started >= *limit)
            return finish(WatchedWait::End::TimedOut);
    }
}

} // namespace quillmar::tools
