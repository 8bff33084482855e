// Removal of a file, a link or a whole folder tree that never follows links and leaves locked folders alone.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace quillmar::platform {

/// Which folders held by a FolderLock survive a removal.
enum class LockedFolders {
    Keep, ///< every locked folder, also those this process holds
    KeepOtherHolders, ///< only those another process holds (this process is exiting)
};

enum class Removal {
    Removed, ///< the path is gone
    KeptInUse, ///< a locked folder at or below the path was kept, with the folders above it
};

/// Removes path: a file or a link itself (never what a link points to), or a folder with everything below it,
/// walked by descriptor so that a folder swapped for a link mid-walk is not followed. A locked folder is kept
/// with its content. A failure does not stop the walk; the first one is returned once everything else that
/// could go is gone. NotFound when path does not exist. Folders nested deeper than 256 levels are not entered.
[[nodiscard]] core::Result<Removal> remove_tree(const std::filesystem::path& path, LockedFolders locked);

} // namespace quillmar::platform
