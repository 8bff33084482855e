// Raw volume opening.
#include "ntfs/volume_device.h"

#include "core/windows_path.h"
#include "ipc/raw_device.h"

namespace quillmar::ntfs {

// Builds the raw device text of a drive letter, and turns a device text into an owned reader or
// the error of its failed open.
std::string volume_device_path(char letter)
{
    return std::string("\\\\.\\") + core::ascii_upper(letter) + ":";
}

core::Result<VolumeReader> open_volume_device(const std::string& device_path)
{
    auto handle = TRY(ipc::open_raw_device(device_path));
    return std::make_unique<platform::FileHandle>(std::move(handle));
}

} // namespace quillmar::ntfs
