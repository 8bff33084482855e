// The elevated copy through pkexec.
#include "service/elevation.h"

#include <fmt/format.h>

#include "platform/app_folders.h"
#include "platform/foreground_child.h"

namespace quillmar::service {

core::Expected<void, std::string> relaunch_elevated()
{
    const auto program = platform::executable_path();
    if (!program)
        return core::failure(std::string("the program file cannot be found"));
    const auto exit = platform::run_in_foreground("pkexec", { program->string(), "--console", "--elevated-console" });
    if (!exit) {
        if (exit.error().code == core::ErrorCode::NotFound)
            return core::failure(std::string("pkexec is not installed"));
        return core::failure(fmt::format("pkexec failed: {}", exit.error().message));
    }
    // pkexec's own failures: 126 when authorisation was refused or dismissed, 127 when it could not be obtained.
    if (exit->exit_code && (*exit->exit_code == 126 || *exit->exit_code == 127))
        return core::failure(fmt::format("pkexec failed with exit code {}", *exit->exit_code));
    return {};
}

} // namespace quillmar::service
