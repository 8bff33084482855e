// Raw device opens with the service as the fallback for denied opens.
#include "ipc/raw_device.h"

#include <mutex>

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

namespace {

struct OpenerSlot {
    std::mutex mutex;
    DirectDeviceOpener opener;
};

} // namespace

static OpenerSlot& opener_slot()
{
    static OpenerSlot slot;
    return slot;
}

void set_direct_device_opener(DirectDeviceOpener opener)
{
    OpenerSlot& slot = opener_slot();
    std::lock_guard lock(slot.mutex);
    slot.opener = std::move(opener);
}

static core::Result<platform::FileHandle> open_directly(const std::string& path)
{
    DirectDeviceOpener opener;
    {
        OpenerSlot& slot = opener_slot();
        std::lock_guard lock(slot.mutex);
        opener = slot.opener;
    }
    if (opener)
        return opener(path);
    return platform::open_device_read_only(path);
}

core::Result<platform::FileHandle> open_raw_device(std::string_view path)
{
    return open_raw_device_path(std::string(path));
}

core::Result<platform::FileHandle> open_raw_device_path(std::string path)
{
    auto direct = open_directly(path);
    if (direct || direct.error().code != core::ErrorCode::AccessDenied)
        return direct;
    if (auto via_service = open_device_via_service(path))
        return via_service;
    return direct;
}

// The wire carries a descriptor, not a window: for a letter that is a partition inside a whole-disk image the
// service sends the whole image, and the partition's window is laid over it here as the direct open does. A path
// this process's table cannot resolve has no window.
static core::Result<void> apply_device_window(platform::FileHandle& handle, const std::string& path)
{
    const auto table = platform::current_drive_table();
    const auto target = platform::resolve_device_path(path, *table);
    if (!target || (target->window_start_bytes == 0 && !target->window_length_bytes))
        return {};
    const std::uint64_t start = target->window_start_bytes;
    const std::uint64_t length
        = target->window_length_bytes.value_or(handle.size_bytes() > start ? handle.size_bytes() - start : 0);
    return handle.restrict_to(start, length);
}

core::Result<platform::FileHandle> open_device_via_service(const std::string& path)
{
    const ServiceAvailability availability = ensure_service_running();
    if (!availability.available)
        return core::fail(core::ErrorCode::AccessDenied, availability.message);

    auto reply = pipe_exchange(OpenDeviceRequest { path, platform::current_process_id() }, open_device_timeout);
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
    TRY_VOID(apply_device_window(adopted, path));
    return adopted;
}

} // namespace quillmar::ipc
