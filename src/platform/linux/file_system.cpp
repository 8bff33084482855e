// File-system steps over std::filesystem, with errno turned into errors once.
#include "platform/file_system.h"

#include <fmt/format.h>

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
