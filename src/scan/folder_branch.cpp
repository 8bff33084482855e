// The folder scan's shared branch steps.
#include "scan/folder_branch.h"

#include "ntfs/scope_path.h"
#include "tools/scan_path.h"

namespace quillmar::scan {

// Gives the folder scan's branches their time limit by scan depth and tells whether an fls entry
// is a file below the scanned folder.
std::chrono::seconds folder_time_limit(bool deep)
{
    return deep ? std::chrono::seconds(120) : std::chrono::seconds(45);
}

std::optional<std::string> fls_file_below(const FolderBranch& branch, const tools::FlsEntry& entry)
{
    if (entry.is_dir)
        return std::nullopt;
    // The entry is brought into the drive form first because branch.folder, which it is compared
    // with, has that form.
    std::string path = tools::normalize_scan_path(branch.letter, entry.path, entry.name);
    if (!ntfs::path_is_under(path, branch.folder))
        return std::nullopt;
    return path;
}

} // namespace quillmar::scan
