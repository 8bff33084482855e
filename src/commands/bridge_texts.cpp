// The dispatcher's rejection texts.
#include "commands/bridge_texts.h"

#include <fmt/format.h>

namespace quillmar::commands {

// Fills fixed fmt patterns with the caller's pieces, which go in unescaped and uncut; the
// functions share no state and each returns a new string.
std::string unknown_command_text(std::string_view name)
{
    return fmt::format("unknown command: {}", name);
}

std::string missing_argument_text(std::string_view command, std::string_view key)
{
    return fmt::format("command {}: argument `{}` is missing", command, key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view problem)
{
    return fmt::format("command {}: argument `{}`: {}", command, key, problem);
}

std::string failed_job_text(std::string_view message)
{
    // Without this branch an empty message would leave a dangling "command job failed: ".
    if (message.empty())
        return "command job failed";
    return fmt::format("command job failed: {}", message);
}

std::string dialog_thread_error_text(std::string_view job_text)
{
    // A job_text of "command job failed: x" gives "Dialog thread error: command job failed: x".
    return fmt::format("Dialog thread error: {}", job_text);
}

} // namespace quillmar::commands
