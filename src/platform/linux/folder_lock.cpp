// FolderLock on flock(2) over a folder descriptor, with the set of folders this process holds.
#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/linux/folder_lock_internal.h"
#include "platform/linux/os_error.h"

namespace quillmar::platform {

using linux_os::last_os_error;

namespace {

// Holds an exclusive flock on a folder for as long as its FolderLock owns the descriptor. acquire
// makes and opens the folder, locks it, checks that the path still names it and records its
// FolderId in a process-wide set, which is_locked_by_this_process consults; release undoes both.
// Device and inode are compared together because inode numbers repeat between file systems, and
// two paths to one folder give the same id.
struct FolderId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FolderId&) const = default;
};

// ids is read and changed only with mutex held; an id enters when acquire succeeds and leaves in
// release.
struct HeldFolders {
    std::mutex mutex;
    std::set<FolderId> ids;
};

} // namespace

static HeldFolders& held_folders()
{
    static HeldFolders held;
    return held;
}

static std::optional<FolderId> folder_id(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return FolderId { status.st_dev, status.st_ino };
}

bool linux_os::is_locked_by_this_process(int folder_descriptor)
{
    const auto id = folder_id(folder_descriptor);
    // A folder that fstat cannot examine counts as not held.
    if (!id)
        return false;
    HeldFolders& held = held_folders();
    std::lock_guard lock(held.mutex);
    return held.ids.contains(*id);
}

int linux_os::lock_folder_without_waiting(int descriptor)
{
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

core::Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder)
{
    // A pruner may remove the folder between its creation and the lock; the lock then sits on a removed folder,
    // which the check against the path's current identity notices, and the folder is made again.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        TRY_VOID(create_folders(folder));
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            // The folder vanished after create_folders made it, so the next attempt makes it
            // again.
            if (errno == ENOENT)
                continue;
            return core::fail(last_os_error(fmt::format("open folder {}", folder.string())));
        }
        // The lock belongs to this one opening of the folder, not to the process, so a second
        // acquire of the same folder in this process is refused as Busy too.
        if (linux_os::lock_folder_without_waiting(descriptor) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const core::Error failure = busy
                ? core::Error { core::ErrorCode::Busy, fmt::format("folder {} is in use", folder.string()) }
                : last_os_error(fmt::format("lock folder {}", folder.string()));
            ::close(descriptor);
            return core::fail(failure);
        }
        struct stat now { };
        const auto id = folder_id(descriptor);
        // If the descriptor is on inode 11 while the path now leads to inode 12, the lock would
        // keep nobody out of the folder at that path, so it is dropped and the next attempt starts
        // over.
        if (id && ::stat(folder.c_str(), &now) == 0 && FolderId { now.st_dev, now.st_ino } == *id) {
            HeldFolders& held = held_folders();
            std::lock_guard lock(held.mutex);
            held.ids.insert(*id);
            return FolderLock(descriptor, folder);
        }
        ::close(descriptor);
    }
    return core::fail(
        core::ErrorCode::Busy, fmt::format("folder {} was removed while it was being locked", folder.string()));
}

// The source is left with -1, which makes its release return at once, so the lock is given up only
// once.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_folder(std::move(other.m_folder))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    release();
}

void FolderLock::release()
{
    if (m_descriptor < 0)
        return;
    // The id is erased while the lock is still held. After the close another thread could lock the
    // folder and insert the same id, which a late erase would then remove.
    if (const auto id = folder_id(m_descriptor)) {
        HeldFolders& held = held_folders();
        std::lock_guard lock(held.mutex);
        held.ids.erase(*id);
    }
    // Closing the only descriptor of the open folder releases the lock.
    ::close(std::exchange(m_descriptor, -1));
}

} // namespace quillmar::platform
