/*
 * Runs a command line through popen, gathering its output and exit status; shell_quote turns a
 * text into one word for such a line.
 */
#include "support/shell_command.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace quillmar::testing {

ShellOutput shell_output(const std::string& command)
{
    ShellOutput output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 65536> buffer {};
    // Appending by count keeps zero bytes in the output.
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.text.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status, so -1 stays.
    if (status != -1 && WIFEXITED(status))
        output.exit_status = WEXITSTATUS(status);
    return output;
}

std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // A quote cannot be escaped inside single quotes, so it closes, escapes and reopens: it's
        // becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

} // namespace quillmar::testing
