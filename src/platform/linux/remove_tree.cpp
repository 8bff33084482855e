// remove_tree on openat(2), unlinkat(2) and flock(2): every step below the starting folder goes through the
// descriptor of the folder above it, with O_NOFOLLOW, so no link is ever followed.
#include "platform/remove_tree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/folder_lock_internal.h"
#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace fs = std::filesystem;
using linux_os::last_os_error;

static constexpr int max_depth = 256;

namespace {

class TreeRemover {
public:
    explicit TreeRemover(LockedFolders locked)
        : m_locked(locked)
    {
    }

    /// Removes the entry name of the open folder parent; true when it is gone.
    bool remove_entry(int parent, const char* name, const fs::path& path, int depth);

    std::optional<core::Error> first_error;
    bool kept_in_use { false };

private:
    bool remove_folder(int parent, const char* name, const fs::path& path, int depth);
    bool empty_folder(int folder, const fs::path& path, int depth);
    bool is_kept(int folder);

    void note(core::Error error)
    {
        if (!first_error)
            first_error = std::move(error);
    }

    LockedFolders m_locked;
};

} // namespace

bool TreeRemover::remove_entry(int parent, const char* name, const fs::path& path, int depth)
{
    struct stat status { };
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        note(last_os_error(fmt::format("stat {}", path.string())));
        return false;
    }
    if (S_ISDIR(status.st_mode))
        return remove_folder(parent, name, path, depth);
    // Files, links and anything else go as themselves.
    if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) {
        note(last_os_error(fmt::format("remove {}", path.string())));
        return false;
    }
    return true;
}

bool TreeRemover::is_kept(int folder)
{
    const int result = linux_os::lock_folder_without_waiting(folder);
    // A folder that cannot be locked for another reason is no folder in use; its removal reports what is wrong.
    if (result == 0 || errno != EWOULDBLOCK)
        return false;
    return m_locked == LockedFolders::Keep || !linux_os::is_locked_by_this_process(folder);
}

bool TreeRemover::remove_folder(int parent, const char* name, const fs::path& path, int depth)
{
    if (depth >= max_depth) {
        note(core::Error { core::ErrorCode::OutOfRange,
            fmt::format("remove {}: folders nested deeper than {} levels", path.string(), max_depth) });
        return false;
    }
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            return true;
        note(last_os_error(fmt::format("open folder {}", path.string())));
        return false;
    }
    // The lock taken here is held until the folder is gone, so no task starts in it meanwhile.
    if (is_kept(folder)) {
        ::close(folder);
        kept_in_use = true;
        return false;
    }
    const bool emptied = empty_folder(folder, path, depth);
    bool removed = false;
    if (emptied) {
        removed = ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
        if (!removed)
            note(last_os_error(fmt::format("remove folder {}", path.string())));
    }
    ::close(folder);
    return removed;
}

bool TreeRemover::empty_folder(int folder, const fs::path& path, int depth)
{
    // The listing gets a descriptor of its own, as closedir closes it.
    const int listing_descriptor = ::dup(folder);
    if (listing_descriptor < 0) {
        note(last_os_error(fmt::format("list {}", path.string())));
        return false;
    }
    DIR* listing = ::fdopendir(listing_descriptor);
    if (listing == nullptr) {
        note(last_os_error(fmt::format("list {}", path.string())));
        ::close(listing_descriptor);
        return false;
    }
    // Names are collected before anything is removed, as removing entries during a listing may skip others.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const bool listed = errno == 0;
    if (!listed)
        note(last_os_error(fmt::format("list {}", path.string())));
    ::closedir(listing);

    bool all_gone = listed;
    for (const std::string& name : names)
        all_gone = remove_entry(folder, name.c_str(), path / name, depth + 1) && all_gone;
    return all_gone;
}

core::Result<Removal> remove_tree(const fs::path& path, LockedFolders locked)
{
    fs::path target = path;
    if (!target.has_filename())
        target = target.parent_path();
    const fs::path parent_path = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("remove {}: not a removable path", path.string()));

    const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return core::fail(last_os_error(fmt::format("remove {}", path.string())));
    struct stat status { };
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const core::Error error = last_os_error(fmt::format("remove {}", path.string()));
        ::close(parent);
        return core::fail(error);
    }
    TreeRemover remover(locked);
    remover.remove_entry(parent, name.c_str(), path, 0);
    ::close(parent);
    if (remover.first_error)
        return core::fail(std::move(*remover.first_error));
    return remover.kept_in_use ? Removal::KeptInUse : Removal::Removed;
}

} // namespace quillmar::platform
