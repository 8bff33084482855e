// Resolving once, opening directly, and the service after a denial.
#include "ipc/volume_opener.h"

#include "ipc/raw_device.h"
#include "platform/drive_table.h"
#include "platform/raw_device.h"

namespace quillmar::ipc {

namespace {

// Turns a device text, drive letter or disk number into an opened volume in two steps: one lookup
// in the current drive table gives an address, then open_reader turns the address into a reader.
// The other open methods all end in open(address), which also equips the volume to open further
// readers. Errors pass up through TRY unchanged, and boxed moves a plain file handle to the heap
// in the form a VolumeReader has.
core::Result<VolumeReader> boxed(core::Result<platform::FileHandle> handle)
{
    if (!handle)
        return core::fail(std::move(handle.error()));
    return std::make_unique<platform::FileHandle>(std::move(*handle));
}

} // namespace

VolumeOpener VolumeOpener::direct_only()
{
    VolumeOpener opener(
        [](const platform::DeviceAddress& address) { return boxed(platform::open_device_read_only(address.target)); });
    opener.m_asks_service = false;
    return opener;
}

core::Result<VolumeReader> VolumeOpener::open_reader(const platform::DeviceAddress& address) const
{
    // The flag m_asks_service is read only past this point, which is why direct_only supplies a
    // direct open as well as clearing the flag.
    if (!m_direct)
        return boxed(open_resolved_device(address));
    auto direct = m_direct(address);
    if (direct || direct.error().code != core::ErrorCode::AccessDenied || !m_asks_service)
        return direct;
    return boxed(service_open_after_denial(std::move(direct.error()), address));
}

core::Result<OpenedVolume> VolumeOpener::open(platform::DeviceAddress address) const
{
    VolumeReader reader = TRY(open_reader(address));
    // Workers that read in parallel open their own handles by this same route, on the address resolved here.
    OpenedVolume::HandleOpener another_handle = [opener = *this, address] { return opener.open_reader(address); };
    // The lambda above holds its own copies of the opener and the address, so moving address here
    // does not empty the one it uses, and it still works once this VolumeOpener is gone.
    return OpenedVolume(std::move(address), std::move(reader), std::move(another_handle));
}

core::Result<OpenedVolume> VolumeOpener::open(std::string_view text) const
{
    const auto table = platform::current_drive_table();
    platform::DeviceAddress address = TRY(platform::resolve_device_address(text, *table));
    return open(std::move(address));
}

core::Result<OpenedVolume> VolumeOpener::open(char letter) const
{
    const auto table = platform::current_drive_table();
    platform::DeviceAddress address = TRY(platform::resolve_volume_letter(letter, *table));
    return open(std::move(address));
}

core::Result<OpenedVolume> VolumeOpener::open_disk(std::uint32_t disk_number) const
{
    const auto table = platform::current_drive_table();
    platform::DeviceAddress address = TRY(platform::resolve_physical_drive(disk_number, *table));
    return open(std::move(address));
}

core::Result<OpenedVolume> open_volume(std::string_view text)
{
    return VolumeOpener().open(text);
}

core::Result<OpenedVolume> open_volume(char letter)
{
    return VolumeOpener().open(letter);
}

} // namespace quillmar::ipc
