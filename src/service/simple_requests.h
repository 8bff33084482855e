// The two requests that need nothing but the service itself: ping and status.
#pragma once

#include "core/json.h"
#include "ipc/messages.h"

namespace quillmar::service {

/// The status value: {"elevated":..,"protocolVersion":..,"serviceVersion":..}, keys in ascending order.
[[nodiscard]] core::Json serialize_service_status(const ipc::ServiceStatusData& status);

/// Ping: {"pong":true,"protocolVersion":1}. Status: protocol version 1, "1.0.0" and whether this process is
/// elevated, asked anew. Any other request: Err "PROTOCOL" "request must use connection handler".
[[nodiscard]] ipc::IpcResponse handle_simple_request(const ipc::IpcRequest& request);

} // namespace quillmar::service
