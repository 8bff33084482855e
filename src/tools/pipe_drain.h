// Reading one of a child's pipes to its end on a thread of its own, so that the child never blocks on a full pipe
// while its parent waits for other things, and keeping the first bytes for an error text.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/tool_runner.h"

namespace quillmar::tools {

class PipeDrain {
public:
    /// Starts reading descriptor (a read end the caller keeps open until finish() or the destructor returned),
    /// keeping at most keep_bytes. A descriptor below 0 reads nothing. Throws std::system_error when the thread
    /// cannot be started.
    PipeDrain(int descriptor, std::size_t keep_bytes);
    ~PipeDrain();
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;

    /// Waits up to grace for the pipe's end (once the child's group has ended, that comes at once), stops reading
    /// and returns the bytes kept. Later calls return the same bytes.
    [[nodiscard]] std::string finish(ToolTimeLimit grace = std::chrono::seconds(1));

private:
    struct State {
        std::mutex mutex;
        std::string kept;
        std::atomic<bool> stop { false };
        DoneFlag ended;
    };
    static void read_to_end(int descriptor, std::size_t keep_bytes, std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_reader;
};

} // namespace quillmar::tools
