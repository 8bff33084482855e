// Whether a destination lies on a volume a recovery reads: writing there could overwrite the very data being
// recovered, so recoveries into such a place are refused.
#pragma once

#include <filesystem>

#include "platform/device_paths.h"

namespace quillmar::tasks {

/// True when destination (a folder, existing or not) lies on the volume: on the file system of the volume's block
/// device, or at or below the mount folder the drive table gives the volume and on that folder's file system (not
/// on one mounted further down). Links are resolved first; for a destination that does not exist yet, the nearest
/// existing folder above it decides. A volume that is an image file without a mount folder holds no destination.
[[nodiscard]] bool destination_on_volume(
    const std::filesystem::path& destination, const platform::DeviceAddress& volume);

/// True when path lies at folder or below it, component by component (both taken as given).
[[nodiscard]] bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder);

/// The path with its links resolved as far as it exists; the path made lexically normal when that fails.
[[nodiscard]] std::filesystem::path resolved_path(const std::filesystem::path& path);

} // namespace quillmar::tasks
