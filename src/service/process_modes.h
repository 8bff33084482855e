// The service program from its entry point to its exit: service mode when the service manager started it, console
// mode otherwise (re-run as root through pkexec when needed). Both serve the same socket and requests.
#pragma once

#include <string>
#include <vector>

namespace quillmar::service {

/// The command-line flags, each matched as one whole argument anywhere in the list.
inline constexpr std::string_view console_flag = "--console";
inline constexpr std::string_view elevated_console_flag = "--elevated-console";

/// The program's main with its arguments (the program path included); the exit status, 0 on every path. SIGTERM and
/// SIGINT stop either mode: accepting ends at once and running requests get the grace period to finish.
[[nodiscard]] int service_entry(const std::vector<std::string>& arguments);

} // namespace quillmar::service
