// The one place the FAT engine opens a volume device or an image file.
#pragma once

#include <string>

#include "core/result.h"
#include "platform/file_handle.h"

namespace quillmar::fat {

/// "\\.\X:" for a drive letter, upper-cased when it is 'a'..'z'.
[[nodiscard]] std::string fat_volume_device_path(char drive_letter);

/// Opens a volume device path or an image file read-only; the open's error is returned unchanged.
[[nodiscard]] core::Result<platform::FileHandle> open_fat_volume(const std::string& path);

} // namespace quillmar::fat
