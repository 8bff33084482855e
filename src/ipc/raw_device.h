// The one way engines open a volume, disk or image for raw reading: directly, and only when that is denied, through
// the privileged service, which passes back a descriptor it opened. The caller cannot tell the two routes apart.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_handle.h"

namespace quillmar::ipc {

/// The direct read-only open of a device path ("\\.\E:", "\\.\PhysicalDrive0" or a native path).
using DirectDeviceOpener = std::function<core::Result<platform::FileHandle>(const std::string& path)>;

/// Opens path read-only. Only an AccessDenied error of the direct open asks the service; when the service route
/// fails as well, that first AccessDenied error is returned and the service's error is dropped. Every other error
/// of the direct open is returned as it is.
[[nodiscard]] core::Result<platform::FileHandle> open_raw_device(std::string_view path);

/// The same for an owned path text.
[[nodiscard]] core::Result<platform::FileHandle> open_raw_device_path(std::string path);

/// The service route alone: makes sure the service runs (AccessDenied with the answer's message when it does not),
/// sends "open_device" with this process's id (3 s) and adopts the descriptor delivered with an `Ok` reply only
/// when the peer runs as the trusted user (root), the reply names a non-negative integer "handle", and the
/// descriptor is a block device or a regular file. A letter that is a partition inside an image gets the window of
/// this process's drive table laid over the descriptor. Every other outcome is an Io error.
[[nodiscard]] core::Result<platform::FileHandle> open_device_via_service(const std::string& path);

/// Replaces the direct open in this process (an empty function: the default, platform::open_device_read_only
/// through the current drive table). Tests use it to deny opens while running as root.
void set_direct_device_opener(DirectDeviceOpener opener);

} // namespace quillmar::ipc
