// The logging facade's sink and level filter.
#include "foundation/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quillmar::foundation {

namespace {

// Keeps one process-wide sink behind a mutex and mirrors its level in an atomic, so a line that is
// filtered out costs one atomic load and no lock. Installing a sink changes both under the mutex.
// Writing checks the level first, copies the sink pointer under the lock and calls the sink after
// unlocking. Several threads can therefore be inside the sink at once, and it must do its own
// locking.
struct SinkState {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;
};

} // namespace

// -1: no sink; otherwise the most detailed level passed, as an int.
static std::atomic<int> g_max_level { -1 };

static SinkState& sink_state()
{
    // Built on first use, so a log call made during another file's static initialisation still
    // finds a constructed mutex.
    static SinkState state;
    return state;
}

std::string_view log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Trace:
        return "TRACE";
    }
    return "INFO";
}

void set_log_sink(LogSink sink, LogLevel max_level)
{
    SinkState& state = sink_state();
    std::lock_guard lock(state.mutex);
    const bool enabled = static_cast<bool>(sink);
    state.sink = enabled ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    g_max_level.store(enabled ? static_cast<int>(max_level) : -1, std::memory_order_release);
}

bool install_log_sink(LogSink sink, LogLevel max_level)
{
    SinkState& state = sink_state();
    std::lock_guard lock(state.mutex);
    // The test and the store share one lock, so of two threads installing at the same time exactly
    // one gets true.
    if (state.sink || !sink)
        return false;
    state.sink = std::make_shared<const LogSink>(std::move(sink));
    g_max_level.store(static_cast<int>(max_level), std::memory_order_release);
    return true;
}

bool log_enabled(LogLevel level)
{
    // Error is 0 and Trace is 4: with Info (2) as the limit, Warn (1) passes and Debug (3) does
    // not. The value -1 blocks even Error.
    return static_cast<int>(level) <= g_max_level.load(std::memory_order_acquire);
}

void log_write(LogLevel level, std::string_view target, std::string_view message)
{
    if (!log_enabled(level))
        return;
    // The shared copy keeps the sink alive for this call if another thread replaces it meanwhile.
    // Calling it outside the lock lets a sink log or install a sink itself without deadlock.
    std::shared_ptr<const LogSink> sink;
    {
        SinkState& state = sink_state();
        std::lock_guard lock(state.mutex);
        sink = state.sink;
    }
    // The sink can be gone here although the level passed, when logging was turned off between the
    // two steps.
    if (sink)
        (*sink)(level, target, message);
}

} // namespace quillmar::foundation
