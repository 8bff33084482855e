// Volume opening for the FAT scans and exports.
#include "fat/fat_volume_open.h"

#include "core/windows_path.h"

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
    // FIXME: open through the raw-device opener (drive table, service fallback on access denied); until then
    // device paths are opened as native paths and only image files and native device nodes open.
    return platform::FileHandle::open_read_only(path);
}

} // namespace quillmar::fat
