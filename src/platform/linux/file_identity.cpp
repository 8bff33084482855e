// File identities from stat(2).
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

// Turns stat results into identities built from device and inode numbers, with the device's own
// number added for a block device. Paths and open descriptors go through one conversion, so their
// identities are comparable. A separate search finds the file system of a path that need not exist
// yet.
static FileIdentity identity_of(const struct stat& status)
{
    FileIdentity identity { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        std::nullopt };
    // Two nodes for one block device can differ in inode number, while st_rdev is the same for
    // both.
    if (S_ISBLK(status.st_mode))
        identity.block_device = static_cast<std::uint64_t>(status.st_rdev);
    return identity;
}

core::Result<FileIdentity> identify_file(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return core::fail(linux_os::last_os_error(fmt::format("examine {}", path.string())));
    return identity_of(status);
}

core::Result<FileIdentity> identify_open_file(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return core::fail(linux_os::last_os_error(fmt::format("examine descriptor {}", descriptor)));
    return identity_of(status);
}

core::Result<std::uint64_t> file_system_of(const std::filesystem::path& path)
{
    std::filesystem::path probe = path.lexically_normal();
    // A missing path is answered by its nearest ancestor that stat reaches: with only /mnt
    // present, /mnt/a/b is tried, then /mnt/a, then /mnt.
    for (;;) {
        struct stat status { };
        if (::stat(probe.c_str(), &status) == 0)
            return static_cast<std::uint64_t>(status.st_dev);
        if (!probe.has_relative_path() || probe == probe.parent_path())
            return core::fail(linux_os::last_os_error(fmt::format("examine {}", path.string())));
        probe = probe.parent_path();
    }
}

} // namespace quillmar::platform
