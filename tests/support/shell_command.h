// Running a reference tool (fls, icat, dump.exfat, mkfs...) through the shell and reading what it printed.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::testing {

struct ShellOutput {
    /// The shell's exit status (0 on success); -1 when the command could not be started or did not exit.
    int exit_status { -1 };
    /// Everything the command wrote to standard output.
    std::string text;
};

/// Runs command with /bin/sh and collects its standard output (standard error goes where the test's goes).
[[nodiscard]] ShellOutput shell_output(const std::string& command);

/// text in single quotes for the shell, its own single quotes escaped.
[[nodiscard]] std::string shell_quote(std::string_view text);

} // namespace quillmar::testing
