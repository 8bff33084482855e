// Turning a deadline into the millisecond time-out that poll(2) takes, for every wait in the Linux implementations.
#pragma once

#include <algorithm>
#include <chrono>

namespace quillmar::platform::linux_os {

/// Milliseconds from now until deadline, rounded up and at most cap_ms (> 0); 0 once the deadline has passed.
[[nodiscard]] inline int poll_milliseconds(std::chrono::steady_clock::time_point deadline, int cap_ms)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, cap_ms));
}

} // namespace quillmar::platform::linux_os
