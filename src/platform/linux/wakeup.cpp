// Wakeup on eventfd(2).
#include "platform/wakeup.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

core::Result<Wakeup> Wakeup::create()
{
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event < 0)
        return core::fail(linux_os::last_os_error("create an event descriptor"));
    return Wakeup(OwnedDescriptor(event));
}

void Wakeup::signal() const
{
    // Only clear() reads the counter; a full counter (EAGAIN) is readable already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_event.get(), &one, sizeof one);
}

void Wakeup::clear() const
{
    // Reading the counter sets it to zero; an empty one (EAGAIN) is clear already.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_event.get(), &count, sizeof count);
}

} // namespace quillmar::platform
