// The logging facade: every module logs through these calls under its module path ("vesko_lib::system").
// Where the lines go (app.log, level filter) is set up once at start; until then nothing is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quillmar::foundation {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

/// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
[[nodiscard]] std::string_view log_level_name(LogLevel level);

/// Receives every line that passes the level filter.
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

/// Installs the sink and the most detailed level that reaches it (lines above it are dropped before formatting).
/// Replaces any earlier sink; an empty sink turns logging off.
void set_log_sink(LogSink sink, LogLevel max_level);

/// As set_log_sink, but only when no sink is installed yet; false (and the sink dropped) otherwise.
bool install_log_sink(LogSink sink, LogLevel max_level);

/// True when a line of this level would reach the sink.
[[nodiscard]] bool log_enabled(LogLevel level);

/// Hands one line to the sink when its level passes.
void log_write(LogLevel level, std::string_view target, std::string_view message);

template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    if (log_enabled(level))
        log_write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args> void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log_at(LogLevel::Error, target, format, std::forward<Args>(args)...);
}

template <typename... Args> void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log_at(LogLevel::Warn, target, format, std::forward<Args>(args)...);
}

template <typename... Args> void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log_at(LogLevel::Info, target, format, std::forward<Args>(args)...);
}

template <typename... Args> void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log_at(LogLevel::Debug, target, format, std::forward<Args>(args)...);
}

} // namespace quillmar::foundation
