// The process at the other end of a connection, as the kernel recorded it, and whether the service serves it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/peer_output.h"
#include "platform/unix_socket.h"

namespace quillmar::service {

struct ClientPeer {
    std::uint32_t pid { 0 };
    std::uint32_t uid { 0 };
    std::uint32_t gid { 0 };
    std::vector<std::uint32_t> groups; ///< supplementary groups

    /// Whose rights files made for this client are made with.
    platform::UserIdentity identity() const { return { uid, gid, groups }; }
};

/// The peer of a connection (SO_PEERCRED and SO_PEERGROUPS); the OS error when the kernel gives neither.
[[nodiscard]] core::Result<ClientPeer> client_peer_of(const platform::UnixStream& stream);

/// Root is served, and so is a member of the service group (as its primary group or a supplementary one).
[[nodiscard]] bool is_permitted_client(const ClientPeer& peer, std::uint32_t service_group);

} // namespace quillmar::service
