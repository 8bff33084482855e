// The one place where the NTFS engine opens a volume or disk for raw reading.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {

using VolumeReader = std::unique_ptr<platform::RandomAccessReader>;

/// The device path of a drive letter, "\\.\X:" (a letter a..z upper-cased, any other character kept).
[[nodiscard]] std::string volume_device_path(char letter);

/// Opens a volume, disk or image read-only for positioned reads: "\\.\X:" and "\\.\PhysicalDriveN" through the
/// drive table, any other text as a native path; when the open is denied, the privileged service opens it. Every
/// handle of the engine comes from here.
[[nodiscard]] core::Result<VolumeReader> open_volume_device(const std::string& device_path);

} // namespace quillmar::ntfs
