// The figure a benchmark reports beside its peer tool: the best of a few timed runs.
#pragma once

#include <functional>

namespace quillmar::bench {

/// The shortest wall-clock time in seconds of runs calls of work (runs >= 1).
[[nodiscard]] double best_seconds(int runs, const std::function<void()>& work);

} // namespace quillmar::bench
