// The real clock of scans.
#include "scan/scan_clock.h"

#include <thread>

namespace quillmar::scan {

// Binds the scan clock to real time through the standard steady clock and thread sleep; a timed
// wait makes one attempt and hands it the whole timeout.
ScanClock::TimePoint SteadyScanClock::now() const
{
    return std::chrono::steady_clock::now();
}

void SteadyScanClock::sleep_for(std::chrono::nanoseconds duration) const
{
    std::this_thread::sleep_for(duration);
}

bool SteadyScanClock::wait_for(
    std::chrono::nanoseconds timeout, const std::function<bool(std::chrono::nanoseconds real_wait)>& attempt) const
{
    return attempt(timeout);
}

} // namespace quillmar::scan
