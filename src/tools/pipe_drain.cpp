// The drain reads with a stop flag, so finish() never waits longer than its grace for a pipe someone else holds.
#include "tools/pipe_drain.h"

#include <algorithm>
#include <array>

#include "platform/child_output.h"

namespace quillmar::tools {

PipeDrain::PipeDrain(int descriptor, std::size_t keep_bytes)
    : m_state(std::make_shared<State>())
{
    // With no reader thread, the flag is set here so that finish() returns at once with an empty
    // text.
    if (descriptor < 0) {
        m_state->ended.set();
        return;
    }
    m_reader = std::thread(read_to_end, descriptor, keep_bytes, m_state);
}

PipeDrain::~PipeDrain()
{
    (void)finish(ToolTimeLimit::zero());
}

void PipeDrain::read_to_end(int descriptor, std::size_t keep_bytes, std::shared_ptr<State> state)
{
    std::array<char, 8192> buffer;
    for (;;) {
        // No deadline: only the pipe's end, a failed read or the stop flag ends the loop.
        auto got = platform::read_pipe(descriptor, buffer, platform::ChildClock::time_point::max(), &state->stop);
        if (!got || *got == 0)
            break;
        std::lock_guard lock(state->mutex);
        // Once room is 0 the loop still reads, so the child never blocks. With keep_bytes 10 and 8
        // kept, a read of 5 adds 2.
        const std::size_t room = keep_bytes - std::min(keep_bytes, state->kept.size());
        state->kept.append(buffer.data(), std::min(room, *got));
    }
    state->ended.set();
}

std::string PipeDrain::finish(ToolTimeLimit grace)
{
    (void)m_state->ended.wait_for(grace);
    // Set before the join, which could otherwise wait for as long as another process holds the
    // pipe open.
    m_state->stop.store(true);
    if (m_reader.joinable())
        m_reader.join();
    std::lock_guard lock(m_state->mutex);
    return m_state->kept;
}

} // namespace quillmar::tools
