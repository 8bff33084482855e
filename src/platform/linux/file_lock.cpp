// FileLock on flock(2).
#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

// Opens the lock file, creating it if absent, and waits for an exclusive flock, which the returned
// FileLock holds through its descriptor. Each call opens the file anew, so a second acquire in the
// same process waits too.
core::Result<FileLock> FileLock::acquire(const std::string& lock_path)
{
    int descriptor = -1;
    do {
        descriptor = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error(fmt::format("open lock file {}", lock_path)));
    OwnedDescriptor owned(descriptor);
    int result = 0;
    // Without LOCK_NB this blocks while another holder remains; a signal only restarts the wait.
    do {
        result = ::flock(owned.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return core::fail(linux_os::last_os_error(fmt::format("lock {}", lock_path)));
    return FileLock(std::move(owned));
}

} // namespace quillmar::platform
