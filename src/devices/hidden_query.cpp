// The two forms of a hidden query on the child-process primitive.
#include "devices/hidden_query.h"

#include "core/unicode.h"
#include "core/utf16.h"
#include "platform/child_process.h"

namespace quillmar::devices {

namespace {

// Runs a child process and gives back its standard output as trimmed text. Both query forms build
// their command here, turn the limit into a deadline on ChildClock and pass the output through
// decode_answer. They part ways on failure: run_hidden_query gives no answer for an unsuccessful
// exit, while run_hidden_blocking reports the exit code beside the text.
platform::ChildCommand child_command(const QueryCommand& command, platform::ChildOutput standard_error)
{
    platform::ChildCommand child;
    child.program = command.program;
    child.arguments = command.arguments;
    child.standard_output = platform::ChildOutput::Capture;
    child.standard_error = standard_error;
    return child;
}

} // namespace

std::string decode_answer(std::string_view raw)
{
    // Decoding comes first so that trimming sees well-formed text; U+FFFD is not white space and
    // stays at the ends.
    const std::string text = core::utf8_lossy(raw);
    return std::string(core::trim_white_space(text));
}

std::optional<std::string> run_hidden_query(const QueryCommand& command, std::chrono::milliseconds limit)
{
    auto run = platform::run_captured(
        child_command(command, platform::ChildOutput::Capture), platform::ChildClock::now() + limit);
    if (!run || !run->exit.succeeded())
        return std::nullopt;
    return decode_answer(run->standard_output);
}

std::optional<BlockingAnswer> run_hidden_blocking(const QueryCommand& command, std::chrono::milliseconds limit)
{
    auto run = platform::run_captured(
        child_command(command, platform::ChildOutput::Discard), platform::ChildClock::now() + limit);
    if (!run)
        return std::nullopt;
    BlockingAnswer answer;
    // A child ended by signal 9 has no exit code and gives 128 + 9 = 137, as in a shell.
    if (run->exit.exit_code)
        answer.exit_code = static_cast<std::uint32_t>(*run->exit.exit_code);
    else
        answer.exit_code = 128 + static_cast<std::uint32_t>(run->exit.signal.value_or(0));
    answer.text = decode_answer(run->standard_output);
    return answer;
}

} // namespace quillmar::devices
