// The log sink of one test.
#include "support/log_capture.h"

#include "foundation/log.h"

namespace quillmar::testing {

using foundation::LogLevel;

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
{
    // The sink holds its own reference to the state, so a call still running on another thread
    // when this object goes writes into live memory.
    foundation::set_log_sink(
        [state = m_state](LogLevel level, std::string_view target, std::string_view message) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(std::string(foundation::log_level_name(level)) + " " + std::string(target) + ": "
                + std::string(message));
        },
        LogLevel::Trace);
}

LogCapture::~LogCapture()
{
    foundation::set_log_sink(nullptr, LogLevel::Trace);
}

std::vector<std::string> LogCapture::lines() const
{
    // Returns a copy made under the mutex, as other threads may still be logging.
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

} // namespace quillmar::testing
