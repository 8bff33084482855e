// The destination's place against the source volume.
#include "tasks/source_volume_guard.h"

#include <algorithm>
#include <system_error>

#include "platform/file_identity.h"

namespace quillmar::tasks {

namespace {

std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
    // A trailing separator of the folder leaves one empty component behind.
    return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

} // namespace

bool destination_on_volume(const std::filesystem::path& destination, const platform::DeviceAddress& volume)
{
    if (const auto device = platform::identify_file(volume.target.native_path); device && device->block_device) {
        if (const auto file_system = platform::file_system_of(destination);
            file_system && *file_system == *device->block_device)
            return true;
    }
    if (volume.drive && volume.drive->mount_folder)
        return is_at_or_below(resolved(destination), resolved(*volume.drive->mount_folder));
    return false;
}

} // namespace quillmar::tasks
