// File-system steps over std::filesystem, with errno turned into errors once.
#include "platform/file_system.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/owned_descriptor.h"

#include "platform/linux/os_error.h"

namespace quillmar::platform {

core::Result<void> create_folders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return core::fail(linux_os::os_error(fmt::format("create folder {}", folder.string()), error.value()));
    return {};
}

core::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent, std::string_view prefix)
{
    // mkdtemp makes the folder with mode 0700 and never reuses an existing name.
    std::string pattern = (parent / fmt::format("{}XXXXXX", prefix)).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return core::fail(linux_os::last_os_error(fmt::format("create folder in {}", parent.string())));
    return std::filesystem::path(pattern);
}

core::Result<void> truncate_file(const std::filesystem::path& path, std::uint64_t length_bytes)
{
    const std::string what = fmt::format("truncate {}", path.string());
    // Non-blocking and without following a link, so a FIFO or a planted link is refused, not waited on or cut.
    OwnedDescriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.is_open())
        return core::fail(linux_os::last_os_error(what));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return core::fail(linux_os::last_os_error(what));
    if (!S_ISREG(status.st_mode))
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{}: not a regular file", what));
    if (static_cast<std::uint64_t>(status.st_size) <= length_bytes)
        return {};
    if (::ftruncate(file.get(), static_cast<off_t>(length_bytes)) != 0)
        return core::fail(linux_os::last_os_error(what));
    return {};
}

core::Result<std::vector<std::filesystem::directory_entry>> list_folder(const std::filesystem::path& folder)
{
    const auto failure = [&](const std::error_code& error) {
        return core::fail(linux_os::os_error(fmt::format("list {}", folder.string()), error.value()));
    };
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        return failure(error);
    std::vector<std::filesystem::directory_entry> entries;
    // Stepping with an error code, as the plain increment throws.
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        if (error)
            return failure(error);
        entries.push_back(*listing);
    }
    if (error)
        return failure(error);
    return entries;
}

} // namespace quillmar::platform
