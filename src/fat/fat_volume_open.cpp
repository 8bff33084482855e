// Volume opening for the FAT scans and exports.
#include "fat/fat_volume_open.h"

#include "core/windows_path.h"
#include "ipc/raw_device.h"

namespace quillmar::fat {

std::string fat_volume_device_path(char drive_letter)
{
    std::string path = "\\\\.\\";
    path.push_back(core::ascii_upper(drive_letter));
    path.push_back(':');
    return path;
}

core::Result<platform::FileHandle> open_fat_volume(const std::string& path)
{
    return ipc::open_raw_device(path);
}

} // namespace quillmar::fat
