// The destination's place against the source volume.
#include "tasks/source_volume_guard.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/file_identity.h"

namespace quillmar::tasks {

namespace {

std::optional<std::uint64_t> file_system_at(const std::filesystem::path& path)
{
    auto file_system = platform::file_system_of(path);
    return file_system ? std::optional<std::uint64_t>(*file_system) : std::nullopt;
}

} // namespace

std::filesystem::path resolved_path(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (!error)
        return canonical;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path.lexically_normal();
    // Part by part, as the system walks the path once its missing folders are made: a missing folder is made as a
    // plain folder, so a ".." after it leads back, and a link met after that is followed. (weakly_canonical drops
    // "missing/.." as text and so never resolves what follows.)
    std::filesystem::path resolved = absolute.root_path();
    for (const std::filesystem::path& part : absolute.relative_path()) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // resolved holds no link, so its parent is where ".." leads.
            resolved = resolved.parent_path();
            continue;
        }
        std::filesystem::path next = resolved / part;
        std::filesystem::path next_resolved = std::filesystem::canonical(next, error);
        resolved = error ? std::move(next) : std::move(next_resolved);
    }
    return resolved;
}

bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
    // A trailing separator of the folder leaves one empty component behind.
    return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

FolderPlace FolderPlace::of(const std::filesystem::path& folder)
{
    FolderPlace place { resolved_path(folder), std::nullopt };
    if (auto identity = platform::identify_file(place.resolved))
        place.identity = *identity;
    return place;
}

bool FolderPlace::holds(const std::filesystem::path& destination) const
{
    return is_at_or_below(resolved_path(destination), resolved);
}

bool FolderPlace::holds(const platform::FolderHandle& destination) const
{
    if (!identity)
        return false;
    const auto below = destination.lies_at_or_below(*identity);
    return !below || *below;
}

bool destination_on_volume(const std::filesystem::path& destination, const platform::DeviceAddress& volume)
{
    const std::filesystem::path place = resolved_path(destination);
    const auto destination_file_system = file_system_at(place);
    if (const auto device = platform::identify_file(volume.target.native_path); device && device->block_device) {
        if (destination_file_system == device->block_device)
            return true;
    }
    if (!volume.drive || !volume.drive->mount_folder || !destination_file_system)
        return false;
    // Below the mount folder but on a file system mounted further down (a stick below the system volume's "/",
    // say) is not on the volume.
    const std::filesystem::path mount = resolved_path(*volume.drive->mount_folder);
    return is_at_or_below(place, mount) && file_system_at(mount) == destination_file_system;
}

bool destination_on_volume(const platform::FolderHandle& destination, const platform::DeviceAddress& volume)
{
    // Not knowing where the folder lies counts as lying there.
    const auto opened = platform::identify_open_file(destination.descriptor());
    if (!opened)
        return true;
    if (const auto device = platform::identify_file(volume.target.native_path);
        device && device->block_device == opened->file_system)
        return true;
    if (!volume.drive || !volume.drive->mount_folder)
        return false;
    // Below the mount folder but on a file system mounted further down is another drive, as for the path.
    const FolderPlace mount = FolderPlace::of(*volume.drive->mount_folder);
    return mount.identity && mount.identity->file_system == opened->file_system && mount.holds(destination);
}

} // namespace quillmar::tasks
