// The stop requests a process receives as signals (SIGTERM from a service manager or kill, SIGINT from a terminal),
// taken from a descriptor by an ordinary thread rather than by a signal handler.
#pragma once

#include <optional>

#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

class StopSignals {
public:
    /// Blocks SIGTERM and SIGINT in the calling thread (threads it starts later inherit that; child processes do
    /// not) and opens a descriptor that receives them. Call it before this program starts any thread; a thread a
    /// library started earlier may still take a signal, and a handler relays it to wait().
    [[nodiscard]] static core::Result<StopSignals> block();

    /// Waits until a stop signal arrives (its number) or other_descriptor becomes readable (none).
    [[nodiscard]] core::Result<std::optional<int>> wait(int other_descriptor) const;

private:
    StopSignals(OwnedDescriptor signals, OwnedDescriptor relay)
        : m_signals(std::move(signals))
        , m_relay(std::move(relay))
    {
    }

    OwnedDescriptor m_signals;
    OwnedDescriptor m_relay;
};

} // namespace quillmar::platform
