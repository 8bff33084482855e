// What the service does with one decoded request: the reply, and for a device open the descriptor that goes with
// it. Nothing survives from one request to the next.
#pragma once

#include "ipc/messages.h"
#include "service/client_peer.h"
#include "service/service_reply.h"

namespace quillmar::service {

/// Ping and status by handle_simple_request; open_device, the exports and icat_to_file by their handlers, each
/// failure an ordinary Err reply with its own code ("OPEN", "EXPORT", "ICAT").
[[nodiscard]] ServiceReply execute_request(const ipc::IpcRequest& request, const ClientPeer& peer);

} // namespace quillmar::service
