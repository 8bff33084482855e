// A lock that marks a folder as in use: a task holds its working folder's lock while it runs, so that start-up
// pruning and exit clean-up, in this program or in another running instance, leave the folder alone.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace quillmar::platform {

/// An exclusive advisory lock (flock) on one folder, held until the object is dropped. Other openers of the
/// folder (another FolderLock, remove_tree) see it whether they run in this process or another.
class FolderLock {
public:
    /// Creates the folder with its missing parents when needed and locks it. Busy when someone else holds the
    /// lock; the OS error of creating or opening the folder otherwise.
    [[nodiscard]] static core::Result<FolderLock> acquire(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    const std::filesystem::path& folder() const { return m_folder; }

private:
    FolderLock(int descriptor, std::filesystem::path folder)
        : m_descriptor(descriptor)
        , m_folder(std::move(folder))
    {
    }
    void release();

    int m_descriptor { -1 };
    std::filesystem::path m_folder;
};

} // namespace quillmar::platform
