// Device paths checked against the drive table.
#include "service/table_devices.h"

#include <fmt/format.h>

namespace quillmar::service {

Checked<platform::DeviceAddress> resolve_table_device(std::string_view path, const platform::DriveTable& table)
{
    if (auto form = check_device_path(path); !form)
        return core::failure(std::move(form.error()));
    // A device-namespace text resolves only as "\\.\X:" or "\\.\PhysicalDriveN" of a drive the table holds.
    auto address = platform::resolve_device_address(path, table);
    if (!address || !platform::is_device_namespace_path(path))
        return core::failure(fmt::format("device path not allowed: {}", path));
    return std::move(*address);
}

} // namespace quillmar::service
