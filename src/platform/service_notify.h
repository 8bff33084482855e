// The service manager's side of a privileged service: whether it started this process, the listening socket it
// opened and passed on (socket activation), and the state reports it reads ("READY=1", "STOPPING=1").
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

/// True when the service manager started this process: $INVOCATION_ID or $LISTEN_FDS is set.
[[nodiscard]] bool started_by_service_manager();

/// The first socket the service manager passed to this process ($LISTEN_PID naming this process and $LISTEN_FDS at
/// least 1: descriptor 3); none otherwise. The variables are removed either way, so child processes never take
/// them for theirs. Call it once, before other threads start.
[[nodiscard]] std::optional<OwnedDescriptor> take_activation_socket();

/// Sends one state report ("READY=1") to the socket $NOTIFY_SOCKET names (a path, or an abstract name written with
/// a leading '@'). Nothing is sent, and nothing fails, when the variable is not set.
[[nodiscard]] core::Result<void> notify_service_manager(std::string_view state);

} // namespace quillmar::platform
