// Private folders and files on mkdtemp(3) and open(2) with O_EXCL.
#include "platform/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

// Makes folders and files that only their owner can use and that did not exist before the call,
// and can turn a written file into a runnable one through its open descriptor.
core::Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-ended copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return core::fail(linux_os::last_os_error("make a private folder in " + parent.string()));
    return std::filesystem::path(buffer.data());
}

core::Result<OwnedDescriptor> create_exclusive_file(const std::filesystem::path& path)
{
    // A name already taken, even by a dangling link, fails with EEXIST instead of being opened.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error("create " + path.string()));
    return OwnedDescriptor(descriptor);
}

core::Result<void> make_owner_executable(int descriptor)
{
    if (::fchmod(descriptor, 0700) != 0)
        return core::fail(linux_os::last_os_error("make the file executable"));
    return {};
}

} // namespace quillmar::platform
