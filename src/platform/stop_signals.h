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
    /// not) and opens a descriptor that receives them. Call it before any other thread starts, or a signal may be
    /// taken by a thread that still has them unblocked.
    [[nodiscard]] static core::Result<StopSignals> block();

    /// Waits until a stop signal arrives (its number) or other_descriptor becomes readable (none).
    [[nodiscard]] core::Result<std::optional<int>> wait(int other_descriptor) const;

private:
    explicit StopSignals(OwnedDescriptor signals)
        : m_signals(std::move(signals))
    {
    }

    OwnedDescriptor m_signals;
};

} // namespace quillmar::platform
