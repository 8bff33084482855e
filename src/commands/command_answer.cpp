// Answers of the plain result types.
#include "commands/command_answer.h"

namespace quillmar::commands {

// Turns single values into the JSON text that resolves a call; nothing here builds a rejection.
CommandAnswer answer_text(std::string_view text)
{
    std::string json;
    core::append_json_string(json, text);
    return json;
}

CommandAnswer answer_optional_text(const std::optional<std::string>& text)
{
    // An empty string still counts as a value; only an absent one becomes null.
    if (!text)
        return answer_null();
    return answer_text(*text);
}

CommandAnswer answer_bool(bool flag)
{
    return std::string(flag ? "true" : "false");
}

CommandAnswer answer_unsigned(std::uint64_t number)
{
    return std::to_string(number);
}

} // namespace quillmar::commands
