// icat_to_file: icat run on a device of the drive table, its output stored where the client asked.
#pragma once

#include <chrono>

#include "ipc/messages.h"
#include "service/client_peer.h"
#include "service/service_reply.h"

namespace quillmar::service {

/// How long icat may run: with a byte cap (a preview) and without one (a whole file).
inline constexpr std::chrono::seconds icat_capped_limit { 45 };
inline constexpr std::chrono::seconds icat_whole_limit { 120 };

/// In order: the file-system name (normalize_icat_fs), the device (resolve_table_device), the inode (check_inode),
/// the destination (checked_destination, not on the device's volume), its folders made as the client, icat
/// (find_service_icat), then icat run with "-f" and the file-system name, "-r" when recover is set, the device's
/// image or block device with "-o" and its start plus the request's offset (in sectors) when that is not 0, and
/// the inode. With max_bytes above 0 at most that many bytes are kept (45 s, what came by then); otherwise the whole
/// output streams into the destination (120 s, a non-zero exit fails). Err "ICAT" with the check's message, the
/// tool layer's program-error text, "icat returned empty output", or the I/O error's text of the destination.
[[nodiscard]] ServiceReply run_icat(const ipc::IcatToFileRequest& request, const ClientPeer& peer);

} // namespace quillmar::service
