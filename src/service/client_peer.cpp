// Reading and judging a connection's peer.
#include "service/client_peer.h"

#include <algorithm>

namespace quillmar::service {

// Builds a ClientPeer from what the kernel recorded about a socket's other end, and decides from
// its ids alone whether it is served. If either the credentials or the groups cannot be read, no
// peer is returned, so none is judged on half a record.
core::Result<ClientPeer> client_peer_of(const platform::UnixStream& stream)
{
    const platform::PeerCredentials credentials = TRY(stream.peer_credentials());
    std::vector<std::uint32_t> groups = TRY(stream.peer_groups());
    return ClientPeer { credentials.pid, credentials.uid, credentials.gid, std::move(groups) };
}

bool is_permitted_client(const ClientPeer& peer, std::uint32_t service_group)
{
    // The primary group need not appear among the supplementary ones, so both are compared.
    return peer.uid == 0 || peer.gid == service_group
        || std::find(peer.groups.begin(), peer.groups.end(), service_group) != peer.groups.end();
}

} // namespace quillmar::service
