// Raw opens of a device text as an open file, and the service route that follows a denied direct open. The opened
// volume (volume_opener.h) is the engines' form of the same open; these are its open-file forms.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/device_paths.h"
#include "platform/file_handle.h"

namespace quillmar::ipc {

/// Opens path read-only through the current drive table (resolved once). Only an AccessDenied error of the direct
/// open asks the service; when the service route fails as well, that first AccessDenied error is returned and the
/// service's error is dropped. Every other error of the resolution or the direct open is returned as it is.
[[nodiscard]] core::Result<platform::FileHandle> open_raw_device(std::string_view path);

/// The same for an owned path text.
[[nodiscard]] core::Result<platform::FileHandle> open_raw_device_path(std::string path);

/// The same for an address resolved before.
[[nodiscard]] core::Result<platform::FileHandle> open_resolved_device(const platform::DeviceAddress& address);

/// What a denied direct open becomes: the service's descriptor for the address, or, when the service route fails,
/// the denial itself.
[[nodiscard]] core::Result<platform::FileHandle> service_open_after_denial(
    core::Error denial, const platform::DeviceAddress& address);

/// The service route alone: makes sure the service runs (AccessDenied with the answer's message when it does not),
/// sends "open_device" with the address's device text and this process's id (3 s) and adopts the descriptor
/// delivered with an `Ok` reply only when the peer runs as the trusted user (root), the reply names a non-negative
/// integer "handle", and the descriptor is a block device or a regular file. The address's window (a partition
/// inside an image) is laid over the descriptor. Every other outcome is an Io error.
[[nodiscard]] core::Result<platform::FileHandle> open_device_via_service(const platform::DeviceAddress& address);

/// The service route for a path text: resolved against the current drive table for its window (a text the table
/// cannot resolve is sent as it is and gets no window).
[[nodiscard]] core::Result<platform::FileHandle> open_device_via_service(const std::string& path);

} // namespace quillmar::ipc
