// Reading what a child writes: both captured streams to their ends while waiting for it to end, or one pipe piece
// by piece with a deadline and a stop flag another thread may set.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "core/result.h"
#include "platform/child_process.h"
#include "platform/output_file.h"

namespace quillmar::platform {

/// Reads the child's captured streams to their ends while waiting for it to end, keeping up to max_output_bytes
/// of each (the rest is read and dropped), then reaps it; whatever is left of its group is killed with it. With a
/// deadline that passes first, the group is killed, the child reaped and the result is TimedOut. A poll failure
/// kills and reaps too and is returned. With a sink, standard output goes there in full instead of into the result
/// (a failed write kills and reaps the child and is returned).
[[nodiscard]] core::Result<CapturedRun> collect_child_output(ChildProcess& child,
    std::optional<ChildClock::time_point> deadline, std::size_t max_output_bytes, ByteSink* output_sink = nullptr);

/// Reads at most out.size() bytes from a pipe's read end once data or its end is there: the count, 0 at the end.
/// TimedOut when the deadline passes first; Cancelled when stop is set (looked at least every 100 ms). The OS
/// error of a failed read.
[[nodiscard]] core::Result<std::size_t> read_pipe(
    int descriptor, std::span<char> out, ChildClock::time_point deadline, const std::atomic<bool>* stop = nullptr);

} // namespace quillmar::platform
