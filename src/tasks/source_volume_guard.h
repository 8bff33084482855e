// Whether a destination lies on a volume a recovery reads: writing there could overwrite the very data being
// recovered, so recoveries into such a place are refused.
#pragma once

#include <filesystem>

#include "platform/device_paths.h"

namespace quillmar::tasks {

/// True when destination (a folder, existing or not) lies on the volume: on the file system of the volume's block
/// device, or at or below the mount folder the drive table gives the volume and on that folder's file system (not
/// on one mounted further down). Links are resolved first (resolved_path); for a destination that does not exist
/// yet, the nearest existing folder above it decides. A volume that is an image file without a mount folder holds no
/// destination.
[[nodiscard]] bool destination_on_volume(
    const std::filesystem::path& destination, const platform::DeviceAddress& volume);

/// True when path lies at folder or below it, component by component (both taken as given).
[[nodiscard]] bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder);

/// The path with every link resolved; where it does not exist yet, as the folders that create it would be met: a
/// missing folder is taken as a plain folder, so "missing/.." leads back to where it stands and a link after it is
/// resolved too. The path made lexically normal when not even its absolute form can be had.
[[nodiscard]] std::filesystem::path resolved_path(const std::filesystem::path& path);

} // namespace quillmar::tasks
