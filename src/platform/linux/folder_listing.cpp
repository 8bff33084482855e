// Folder listings on opendir/readdir and fstatat without following links.
#include "platform/folder_listing.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace {

// Turns stat results into ListedEntry values, for a whole folder or for one path. Both ways go
// through entry_of, so a link is reported as itself with its own inode and size. What is neither
// file, folder nor link keeps the kind a new ListedEntry starts with, and a negative size becomes
// 0, since the unsigned cast would make it huge.
ListedEntry entry_of(std::string name, const struct stat& status)
{
    ListedEntry entry;
    entry.name = std::move(name);
    if (S_ISREG(status.st_mode))
        entry.kind = EntryKind::File;
    else if (S_ISDIR(status.st_mode))
        entry.kind = EntryKind::Folder;
    else if (S_ISLNK(status.st_mode))
        entry.kind = EntryKind::Link;
    entry.device_id = static_cast<std::uint64_t>(status.st_dev);
    entry.inode = static_cast<std::uint64_t>(status.st_ino);
    entry.size_bytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    return entry;
}

} // namespace

core::Result<std::vector<ListedEntry>> list_folder_entries(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error(fmt::format("open folder {}", folder)));
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        // Built before close, which may change errno.
        const core::Error error = linux_os::last_os_error(fmt::format("list {}", folder));
        ::close(descriptor);
        return core::fail(error);
    }
    std::vector<ListedEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // a value left by a failed fstatat in an earlier round has to be wiped.
        errno = 0;
        const dirent* item = ::readdir(listing);
        if (!item)
            break;
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status { };
        // An entry that cannot be examined, for instance because it was removed since readdir, is
        // left out instead of failing the whole listing.
        if (::fstatat(descriptor, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back(entry_of(std::string(name), status));
    }
    // Saved before closedir, which may change errno; it also closes the descriptor that fdopendir
    // took over.
    const int error_number = errno;
    ::closedir(listing);
    if (error_number != 0)
        return core::fail(linux_os::os_error(fmt::format("list {}", folder), error_number));
    return entries;
}

core::Result<ListedEntry> describe_entry(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return core::fail(linux_os::last_os_error(fmt::format("stat {}", path)));
    return entry_of({}, status);
}

} // namespace quillmar::platform
