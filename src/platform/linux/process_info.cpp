// Process facts on getpid(2), geteuid(2) and kill(2) with signal 0.
#include "platform/process_info.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace quillmar::platform {

// -1: no override; 0 and 1: the answer a test chose.
static std::atomic<int> elevated_override { -1 };

std::uint32_t current_process_id()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t current_user_id()
{
    return static_cast<std::uint32_t>(::geteuid());
}

bool process_is_elevated()
{
    const int override_value = elevated_override.load();
    if (override_value >= 0)
        return override_value == 1;
    return ::geteuid() == 0;
}

void set_process_elevated_override(std::optional<bool> elevated)
{
    elevated_override.store(elevated ? (*elevated ? 1 : 0) : -1);
}

bool process_alive(std::uint32_t process_id)
{
    // kill takes a signed pid, where 0 and negative values name process groups.
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
        return false;
    if (::kill(static_cast<pid_t>(process_id), 0) == 0)
        return true;
    // EPERM: the process exists but belongs to another user.
    return errno == EPERM;
}

} // namespace quillmar::platform
