// Raw opens through the drive table.
#include "platform/raw_device.h"

#include <fmt/format.h>

#include "platform/device_paths.h"

namespace quillmar::platform {

// Opens devices read-only and narrows the handle to the target's window before any caller receives
// it. The overloads feed one another: a device name is resolved through a drive table to a target,
// and the target is opened and restricted.
core::Result<void> restrict_to_window(FileHandle& handle, const DeviceTarget& target)
{
    if (target.window_start_bytes == 0 && !target.window_length_bytes)
        return {};
    const std::uint64_t start = target.window_start_bytes;
    // An open-ended window runs to the end of the device, so its start must lie before that end or
    // the length computed below would be zero or wrap.
    if (!target.window_length_bytes && start >= handle.size_bytes())
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("window at offset {} starts at or past the end of {} bytes", start, handle.size_bytes()));
    // With no length given, start 1000 on a 5000-byte device leaves 4000 bytes.
    return handle.restrict_to(start, target.window_length_bytes.value_or(handle.size_bytes() - start));
}

core::Result<FileHandle> open_device_read_only(const DeviceTarget& target)
{
    FileHandle handle = TRY(FileHandle::open_read_only(target.native_path));
    TRY_VOID(restrict_to_window(handle, target));
    return handle;
}

core::Result<FileHandle> open_device_read_only(std::string_view device, const DriveTable& table)
{
    const DeviceTarget target = TRY(resolve_device_path(device, table));
    return open_device_read_only(target);
}

core::Result<FileHandle> open_device_read_only(std::string_view device)
{
    const auto table = current_drive_table();
    return open_device_read_only(device, *table);
}

core::Result<std::uint64_t> device_length(std::string_view device)
{
    const FileHandle handle = TRY(open_device_read_only(device));
    return handle.size_bytes();
}

} // namespace quillmar::platform
