// open_device: a volume or disk of the drive table opened for reading and handed to the client's process.
#pragma once

#include "ipc/messages.h"
#include "service/client_peer.h"
#include "service/service_reply.h"

namespace quillmar::service {

/// Checks the path (resolve_table_device) and that client_pid is the connection's own peer, opens the device
/// read-only and answers {"handle": n} with the descriptor attached to the reply; n is the descriptor's number in
/// the service, for information only. Every failure is Err "OPEN": "device path not allowed: {path}",
/// "client_pid {pid} is not the process connected ({peer pid})", "open device failed: {error}".
[[nodiscard]] ServiceReply open_device_for_client(const ipc::OpenDeviceRequest& request, const ClientPeer& peer);

} // namespace quillmar::service
