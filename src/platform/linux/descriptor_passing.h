// Open descriptors carried with socket messages (SCM_RIGHTS): the control data that sends one, and taking over every
// one that arrived. Shared by the stream sockets and the acting child of peer_output.
#pragma once

#include <cstring>
#include <sys/socket.h>
#include <vector>

#include "platform/owned_descriptor.h"

namespace quillmar::platform::linux_os {

/// Room for the control data of one descriptor.
struct OneDescriptorControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int))] {};
};

/// Makes message carry descriptor, its control data in control. Allocates nothing, so a forked child may use it.
inline void attach_descriptor(msghdr& message, OneDescriptorControl& control, int descriptor)
{
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
}

/// Every descriptor the kernel installed with a received message, owned, in order: even those nobody wants are
/// taken so that they are closed, and a peer cannot leave descriptors open in this process.
[[nodiscard]] inline std::vector<OwnedDescriptor> take_received_descriptors(msghdr& message)
{
    std::vector<OwnedDescriptor> taken;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int value = -1;
            std::memcpy(&value, CMSG_DATA(header) + i * sizeof(int), sizeof value);
            taken.emplace_back(value);
        }
    }
    return taken;
}

} // namespace quillmar::platform::linux_os
