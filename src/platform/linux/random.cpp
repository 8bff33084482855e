// The kernel's random source through getrandom(2).
#include "platform/random.h"

#include <cerrno>

#include <sys/random.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

core::Result<void> fill_random_bytes(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked (large requests, signals), so keep asking for the rest.
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(linux_os::last_os_error("getrandom"));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace quillmar::platform
