// Whether a destination lies on the volume a deleted file is exported from: writing there could overwrite the very
// data being recovered, so such exports are refused.
#pragma once

#include <filesystem>

#include "platform/device_paths.h"

namespace quillmar::tasks {

/// True when destination (an existing folder) lies on the volume: on the file system of the volume's block
/// device, or at or below the mount folder the drive table gives the volume. Links are resolved first. A volume
/// that is an image file without a mount folder holds no destination.
[[nodiscard]] bool destination_on_volume(
    const std::filesystem::path& destination, const platform::DeviceAddress& volume);

} // namespace quillmar::tasks
