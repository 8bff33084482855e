// The dispatcher's own rejection texts: a name outside the command table, an argument that is missing or of the
// wrong type, and a command body that ended by throwing. Command bodies have texts of their own; these are the
// only ones the dispatcher adds.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::commands {

/// "unknown command: {name}"; the shell rejects a call the dispatcher did not handle with it.
[[nodiscard]] std::string unknown_command_text(std::string_view name);

/// "command {command}: argument `{key}` is missing".
[[nodiscard]] std::string missing_argument_text(std::string_view command, std::string_view key);

/// "command {command}: argument `{key}`: {problem}", the problem as the JSON reader words it ("invalid type:
/// floating point `2.5`, expected i64").
[[nodiscard]] std::string invalid_argument_text(
    std::string_view command, std::string_view key, std::string_view problem);

/// "command job failed: {message}", or "command job failed" when the failure carried no text.
[[nodiscard]] std::string failed_job_text(std::string_view message);

/// "Dialog thread error: {job text}", how the dialog commands report a failed job.
[[nodiscard]] std::string dialog_thread_error_text(std::string_view job_text);

} // namespace quillmar::commands
