/*
 * Runs work one call at a time on the steady clock and keeps the smallest time.
 */
#include "support/timing.h"

#include <algorithm>
#include <chrono>

namespace quillmar::bench {

double best_seconds(int runs, const std::function<void()>& work)
{
    // With runs at 0 the loop is skipped and 1e30 returns.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace quillmar::bench
