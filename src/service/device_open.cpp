// Opening a device for a client.
#include "service/device_open.h"

#include <fmt/format.h>

#include "platform/drive_table.h"
#include "platform/file_handle.h"
#include "service/table_devices.h"

namespace quillmar::service {

ServiceReply open_device_for_client(const ipc::OpenDeviceRequest& request, const ClientPeer& peer)
{
    const auto table = platform::current_drive_table();
    const auto address = resolve_table_device(request.path, *table);
    if (!address)
        return error_reply(ipc::error_code_open, address.error());
    // The descriptor goes to whoever is connected; a request naming another process is refused rather than
    // served to a process that did not ask for it.
    if (request.client_pid != peer.pid)
        return error_reply(ipc::error_code_open,
            fmt::format("client_pid {} is not the process connected ({})", request.client_pid, peer.pid));
    // The whole device is passed: a partition's window is laid over it by the client from its own table.
    auto handle = platform::FileHandle::open_read_only(address->target.native_path);
    if (!handle)
        return error_reply(ipc::error_code_open, fmt::format("open device failed: {}", handle.error().message));
    platform::OwnedDescriptor descriptor = std::move(*handle).release_descriptor();
    ServiceReply reply = ok_reply(core::Json { { "handle", descriptor.get() } });
    reply.descriptor = std::move(descriptor);
    return reply;
}

} // namespace quillmar::service
