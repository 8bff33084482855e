// Tree and native paths of found files.
#include "scan/disk_file_place.h"

#include "core/windows_path.h"
#include "index/path_forms.h"
#include "platform/device_paths.h"

namespace quillmar::scan {

// Gives a found file both its tree path and its native path from either form of input, keeping the
// text as it came for whichever conversion the drive table cannot make.
DiskFilePlace place_disk_file(std::string_view path, const platform::DriveTable& table)
{
    if (core::drive_letter_of(path)) {
        auto native = platform::windows_path_to_native(path, table);
        return { index::tree_path_from_windows(path), native ? std::move(*native) : std::string(path) };
    }
    const auto drive_form = platform::native_to_windows_path(path, table);
    return { index::tree_path_from_windows(drive_form ? *drive_form : path), std::string(path) };
}

} // namespace quillmar::scan
