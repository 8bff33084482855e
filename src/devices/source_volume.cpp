// The source-volume test over file identities: device numbers of file systems, and the image file's own identity.
#include "devices/source_volume.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace quillmar::devices {

namespace {

// What a path must keep clear of: file systems it must not lie on, and the image file it must not be.
struct SourcePlaces {
    std::vector<std::uint64_t> file_systems;
    std::optional<platform::FileIdentity> image_file;
};

void add_mount_folder(SourcePlaces& places, const std::optional<std::string>& mount_folder)
{
    if (!mount_folder)
        return;
    if (auto file_system = platform::file_system_of(*mount_folder))
        places.file_systems.push_back(*file_system);
}

SourcePlaces source_places(const platform::DeviceAddress& source, const platform::DriveTable& table)
{
    SourcePlaces places;
    if (auto device = platform::identify_file(source.target.native_path)) {
        if (device->block_device)
            places.file_systems.push_back(*device->block_device);
        else
            places.image_file = *device;
    }
    if (source.drive)
        add_mount_folder(places, source.drive->mount_folder);
    // A disk holds every volume the table places on it.
    if (source.disk_number && !source.letter) {
        for (const auto& drive : table.drives)
            if (drive.disk_number == source.disk_number)
                add_mount_folder(places, drive.mount_folder);
    }
    return places;
}

} // namespace

bool lies_on_source_volume(
    const std::filesystem::path& path, const platform::DeviceAddress& source, const platform::DriveTable& table)
{
    const SourcePlaces places = source_places(source, table);
    if (auto file_system = platform::file_system_of(path)) {
        const auto& systems = places.file_systems;
        if (std::find(systems.begin(), systems.end(), *file_system) != systems.end())
            return true;
    }
    if (places.image_file) {
        const auto existing = platform::identify_file(path);
        if (existing && existing->file_system == places.image_file->file_system
            && existing->inode == places.image_file->inode)
            return true;
    }
    return false;
}

bool lies_on_source_volume(
    const platform::FolderHandle& folder, const platform::DeviceAddress& source, const platform::DriveTable& table)
{
    // Not knowing where the folder lies counts as lying there; a folder is never the image file itself.
    const auto opened = platform::identify_open_file(folder.descriptor());
    if (!opened)
        return true;
    const auto& systems = source_places(source, table).file_systems;
    return std::find(systems.begin(), systems.end(), opened->file_system) != systems.end();
}

} // namespace quillmar::devices
