// Disk extents of volumes, from the drive table.
#include "devices/disk_extent.h"

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/raw_device.h"

namespace quillmar::devices {

// Finds the disk a volume lies on and the byte offset where it starts, by looking its letter up in
// a drive table. A lookup can run directly, on the current table or a given one, or send its
// answer through a channel. identify_drive_fs fetches the table on the calling thread, then leaves
// the lookup to a detached thread and waits for it only up to the limit. Expected failures come
// back as messages in the answer.
DiskExtentAnswer volume_disk_extent(char letter)
{
    // The returned pointer lives until the end of this full expression, so the table outlasts the
    // lookup.
    return volume_disk_extent(letter, *platform::current_drive_table());
}

DiskExtentAnswer volume_disk_extent(char letter, const platform::DriveTable& table)
{
    const char upper = core::ascii_upper(letter);
    const auto address = platform::resolve_volume_letter(upper, table);
    if (!address)
        return core::failure(address.error().message);
    // Opened only to learn whether the device can be read; the extent itself comes from the table
    // entry.
    if (auto volume = platform::open_device_read_only(address->target); !volume)
        return core::failure(volume.error().message);
    const platform::DriveEntry& drive = *address->drive;
    // Tested before the disk number, since such a volume has no single extent to return.
    if (drive.spans_several_disks)
        return core::failure(std::string("Volume drive letter mapping failed: the volume spans several disks"));
    if (!drive.disk_number)
        return core::failure(std::string("Volume has no disk extents"));
    return DiskExtent { *drive.disk_number, drive.start_offset_bytes };
}

void disk_extent_thread(char letter, core::Sender<DiskExtentAnswer> sender)
{
    sender.send(volume_disk_extent(letter));
}

DiskExtentAnswer identify_drive_fs(char letter, std::chrono::milliseconds limit)
{
    std::shared_ptr<const platform::DriveTable> table = platform::current_drive_table();
    // The closure shares ownership of the table, because the detached thread may still read it
    // after a timeout has ended this call.
    return identify_drive_fs_with(
        letter, limit, [table = std::move(table)](char asked) { return volume_disk_extent(asked, *table); });
}

DiskExtentAnswer identify_drive_fs_with(
    char letter, std::chrono::milliseconds limit, std::function<DiskExtentAnswer(char)> query)
{
    auto [sender, receiver] = core::make_channel<DiskExtentAnswer>(1);
    try {
        // Detached because joining would wait for a hung query and defeat the limit. The thread
        // gets its own letter, query and sender, so it uses nothing of this stack frame once the
        // caller has gone on.
        std::thread(
            [letter](std::function<DiskExtentAnswer(char)> work, core::Sender<DiskExtentAnswer> out) {
                // A query that throws ends without an answer; dropping the sender tells the waiting side so.
                try {
                    out.send(work(letter));
                } catch (...) {
                }
            },
            std::move(query), std::move(sender))
            .detach();
    } catch (const std::system_error&) {
        return core::failure(fmt::format("Drive letter {}: identification failed", letter));
    }
    core::ReceiveStatus status {};
    auto answer = receiver.receive_for(limit, status);
    if (answer)
        return std::move(*answer);
    if (status == core::ReceiveStatus::TimedOut)
        return core::failure(fmt::format("Drive letter {}: identification timed out", letter));
    return core::failure(fmt::format("Drive letter {}: identification failed", letter));
}

} // namespace quillmar::devices
