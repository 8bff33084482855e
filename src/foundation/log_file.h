// The program's log file, app.log: where it lies, how big it may grow, and how each line reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/log.h"

namespace quillmar::foundation {

/// Bytes above which an existing app.log is deleted at start (a file of exactly this size stays).
inline constexpr std::uintmax_t log_file_size_limit_bytes = 10 * 1024 * 1024;

/// Chooses the log folder (the first of app_data_dir()/log, exe_dir()/log, the temporary folder's
/// Quillmaren/log and the temporary folder itself that can be created and written; the temporary folder when
/// none can), deletes an app.log there larger than the limit, opens it for appending and installs it as the log
/// sink for info and above, then logs "Logger initialized, log file: {}". Silently leaves the process without a
/// log when the file cannot be opened; does nothing when a sink is installed already.
void init_logging();

/// The folder init_logging() would choose now, after probing each candidate with a ".write_test" file.
[[nodiscard]] std::filesystem::path choose_log_folder();

/// One line without its line feed: "[%Y-%m-%d %H:%M:%S][LEVEL][target] message" in local time, the level name
/// right-aligned in five characters (" WARN", " INFO"). The message is written unchanged, line feeds included.
[[nodiscard]] std::string format_log_line(LogLevel level, std::string_view target, std::string_view message);

} // namespace quillmar::foundation
