// Where a file found on disk goes in a task's tree and where its data is read from: tree paths come from the
// drive form ("E:\Data\a.txt" gives /E/Data/a.txt), the data is read through the native path behind it.
#pragma once

#include <string>
#include <string_view>

#include "platform/drive_table.h"

namespace quillmar::scan {

struct DiskFilePlace {
    std::string tree_path; ///< from the drive form of the path
    std::string disk_path; ///< native
};

/// A drive path is translated to its native path (kept as given when its letter has no mount folder); a native
/// path gets its drive form by the longest mount folder it lies in (its own form when it lies in none).
[[nodiscard]] DiskFilePlace place_disk_file(std::string_view path, const platform::DriveTable& table);

} // namespace quillmar::scan
