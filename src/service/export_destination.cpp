// Destinations: checks, the source-volume test, and the client's own folders and file.
#include "service/export_destination.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/file_identity.h"
#include "platform/peer_output.h"

namespace quillmar::service {

namespace {

constexpr std::string_view on_source_volume = "export destination is on the source volume";

// What a destination must keep clear of: file systems it must not lie on, and the image file it must not be.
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

Checked<std::filesystem::path> checked_destination(std::string_view destination, const platform::DriveTable& table)
{
    if (auto form = check_export_destination(destination); !form)
        return core::failure(std::move(form.error()));
    return destination_native_path(destination, table);
}

Checked<void> check_not_on_source(
    const std::filesystem::path& destination, const platform::DeviceAddress& source, const platform::DriveTable& table)
{
    const SourcePlaces places = source_places(source, table);
    if (auto file_system = platform::file_system_of(destination)) {
        const auto& systems = places.file_systems;
        if (std::find(systems.begin(), systems.end(), *file_system) != systems.end())
            return core::failure(std::string(on_source_volume));
    }
    if (places.image_file) {
        const auto existing = platform::identify_file(destination);
        if (existing && existing->file_system == places.image_file->file_system
            && existing->inode == places.image_file->inode)
            return core::failure(std::string(on_source_volume));
    }
    return {};
}

Checked<void> create_destination_folders(const ClientPeer& peer, const std::filesystem::path& destination)
{
    const std::filesystem::path parent = destination.parent_path();
    if (parent.empty())
        return {};
    if (auto created = platform::create_folders_as(peer.identity(), parent); !created)
        return core::failure(std::move(created.error().message));
    return {};
}

Checked<platform::OwnedDescriptor> open_destination(const ClientPeer& peer, const std::filesystem::path& destination)
{
    auto opened = platform::open_output_file_as(peer.identity(), destination);
    if (!opened)
        return core::failure(std::move(opened.error().message));
    return std::move(*opened);
}

core::Result<void> ClientFileSink::write_all(core::Bytes bytes)
{
    if (bytes.empty())
        return {};
    if (m_open_error)
        return core::fail(core::ErrorCode::Io, *m_open_error);
    if (!m_file.is_open()) {
        auto opened = open_destination(m_peer, m_destination);
        if (!opened) {
            m_open_error = opened.error();
            return core::fail(core::ErrorCode::Io, *m_open_error);
        }
        m_file = std::move(*opened);
    }
    platform::DescriptorSink file(m_file.get());
    TRY_VOID(file.write_all(bytes));
    m_bytes_written += bytes.size();
    return {};
}

} // namespace quillmar::service
