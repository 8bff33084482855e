// An open operating-system descriptor with exactly one owner, closed when the owner ends.
#pragma once

#include <utility>

namespace quillmar::platform {

class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() { reset(); }

    int get() const { return m_descriptor; }
    bool is_open() const { return m_descriptor >= 0; }
    /// Gives the descriptor up to the caller, who must close it.
    int release() { return std::exchange(m_descriptor, -1); }
    /// Closes the descriptor held (if any) and holds descriptor instead.
    void reset(int descriptor = -1);

private:
    int m_descriptor { -1 };
};

} // namespace quillmar::platform
