/*
 * Closes the held descriptor when another replaces it; a negative number means none, and resetting
 * to the same number closes nothing.
 */
#include "platform/owned_descriptor.h"

#include <unistd.h>

namespace quillmar::platform {

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.m_descriptor, -1));
    return *this;
}

void OwnedDescriptor::reset(int descriptor)
{
    if (m_descriptor >= 0 && m_descriptor != descriptor)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

} // namespace quillmar::platform
