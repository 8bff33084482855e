// The devices the service opens and hands to icat: only those its own drive table names.
#pragma once

#include <string_view>

#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "service/request_checks.h"

namespace quillmar::service {

/// The address of a device path that passes check_device_path and names exactly a letter ("\\.\X:") or a disk
/// ("\\.\PhysicalDriveN") of table, ASCII case ignored. "device path not allowed: {path as received}" for any other
/// text ("\\.\E:\x", a volume GUID path, a letter or disk the table lacks).
[[nodiscard]] Checked<platform::DeviceAddress> resolve_table_device(
    std::string_view path, const platform::DriveTable& table);

} // namespace quillmar::service
