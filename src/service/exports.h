// The three single-file exports: the engines read the volume of a letter of the service's own drive table and write
// into a destination the client could have written itself.
#pragma once

#include "ipc/messages.h"
#include "service/client_peer.h"
#include "service/service_reply.h"

namespace quillmar::service {

/// Each: the letter (parse_drive_letter), the destination (checked_destination, not on the source volume), its
/// folders made as the client, then the engine's export from the volume opened directly (never through the service
/// itself), into the destination made as the client when the first bytes arrive. {"ok":true} when bytes were
/// written; Err "EXPORT" with the check's message, the I/O error's text, the engine's error text, or "exported file
/// is empty" when the engine wrote nothing.
[[nodiscard]] ServiceReply run_export(const ipc::ExportNtfsFrnRequest& request, const ClientPeer& peer);
[[nodiscard]] ServiceReply run_export(const ipc::ExportFat32Request& request, const ClientPeer& peer);
[[nodiscard]] ServiceReply run_export(const ipc::ExportExfatRequest& request, const ClientPeer& peer);

} // namespace quillmar::service
