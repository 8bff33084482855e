// Calls that may block, run so that a test fails after a bounded wait instead of hanging the suite.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace quillmar::testing {

/// Runs call on a thread of its own and waits at most limit for it to return: true when it did. Otherwise calls
/// release, which must make the call return (let_fifo_readers_go, say), waits for the call to end, and answers false.
[[nodiscard]] bool returns_within(
    std::chrono::milliseconds limit, const std::function<void()>& call, const std::function<void()>& release);

/// Opens the FIFO at path for writing and closes it again, so that a reader waiting in open(2) goes on and then
/// reads the end of the stream. Tries for a few seconds while no reader is waiting yet.
void let_fifo_readers_go(const std::string& path);

} // namespace quillmar::testing
