// A wake-up call between threads that a poll can wait on beside other descriptors: once signalled, it stays readable
// until it is cleared.
#pragma once

#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

class Wakeup {
public:
    /// The OS error when no event descriptor can be made.
    [[nodiscard]] static core::Result<Wakeup> create();

    /// Makes the descriptor readable until clear() is called. Thread-safe; repeated calls change nothing more.
    void signal() const;

    /// Makes the descriptor unreadable again, for a waiter that is woken over and over: it clears before it looks
    /// at what the signal was about, so a signal given after that look wakes its next wait.
    void clear() const;

    /// Readable once signal() was called; for waits alongside other descriptors.
    int descriptor() const { return m_event.get(); }

private:
    explicit Wakeup(OwnedDescriptor event)
        : m_event(std::move(event))
    {
    }

    OwnedDescriptor m_event;
};

} // namespace quillmar::platform
