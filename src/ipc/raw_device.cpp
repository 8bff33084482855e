// Raw device opens with the service as the fallback for denied opens.
#include "ipc/raw_device.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "ipc/pipe_client.h"
#include "ipc/service_control.h"
#include "ipc/service_endpoint.h"
#include "ipc/service_status.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/process_info.h"
#include "platform/raw_device.h"
#include "platform/unix_socket.h"

namespace quillmar::ipc {

using namespace std::chrono_literals;

static constexpr std::chrono::milliseconds open_device_timeout = 3s;

core::Result<platform::FileHandle> open_raw_device(std::string_view path)
{
    const auto table = platform::current_drive_table();
    const platform::DeviceAddress address = TRY(platform::resolve_device_address(path, *table));
    return open_resolved_device(address);
}

core::Result<platform::FileHandle> open_raw_device_path(std::string path)
{
    return open_raw_device(path);
}

core::Result<platform::FileHandle> open_resolved_device(const platform::DeviceAddress& address)
{
    auto direct = platform::open_device_read_only(address.target);
    if (direct || direct.error().code != core::ErrorCode::AccessDenied)
        return direct;
    return service_open_after_denial(std::move(direct.error()), address);
}

core::Result<platform::FileHandle> service_open_after_denial(core::Error denial, const platform::DeviceAddress& address)
{
    if (auto via_service = open_device_via_service(address))
        return via_service;
    return core::fail(std::move(denial));
}

core::Result<platform::FileHandle> open_device_via_service(const std::string& path)
{
    const auto table = platform::current_drive_table();
    if (auto address = platform::resolve_device_address(path, *table))
        return open_device_via_service(*address);
    platform::DeviceAddress unresolved;
    unresolved.device_text = path;
    return open_device_via_service(unresolved);
}

core::Result<platform::FileHandle> open_device_via_service(const platform::DeviceAddress& address)
{
    const ServiceAvailability availability = ensure_service_running();
    if (!availability.available)
        return core::fail(core::ErrorCode::AccessDenied, availability.message);

    auto reply
        = pipe_exchange(OpenDeviceRequest { address.device_text, platform::current_process_id() }, open_device_timeout);
    if (!reply)
        return core::fail(core::ErrorCode::Io, reply.error().display());
    clear_service_status_cache();

    // The number in "handle" means nothing in this process; only a descriptor the kernel delivered with the reply
    // is real, and only one from the service's own user is trusted.
    const std::uint32_t trusted_uid = trusted_service_uid();
    if (reply->peer.uid != trusted_uid)
        return core::fail(core::ErrorCode::Io,
            fmt::format("the service answering on the socket runs as user {}, not {}", reply->peer.uid, trusted_uid));
    const bool names_handle = reply->data.is_object() && reply->data.contains("handle")
        && core::read_json_u64(reply->data.at("handle")).has_value();
    if (!names_handle)
        return core::fail(core::ErrorCode::Io, "service returned no handle");
    if (reply->descriptors.empty())
        return core::fail(core::ErrorCode::Io, "service sent no descriptor with its reply");

    platform::OwnedDescriptor descriptor = std::move(reply->descriptors.front());
    const platform::DescriptorKind kind = TRY(platform::descriptor_kind(descriptor.get()));
    if (kind != platform::DescriptorKind::BlockDevice && kind != platform::DescriptorKind::RegularFile)
        return core::fail(
            core::ErrorCode::Io, "service sent a descriptor that is neither a block device nor a regular file");
    // adopt leaves a descriptor it refuses with its owner, so ownership moves only on success.
    platform::FileHandle adopted = TRY(platform::FileHandle::adopt(descriptor.get()));
    (void)descriptor.release();
    // The wire carries a descriptor, not a window: for a partition inside a whole-disk image the service sends the
    // whole image, and the partition's window is laid over it here as the direct open does.
    TRY_VOID(platform::restrict_to_window(adopted, address.target));
    return adopted;
}

} // namespace quillmar::ipc
