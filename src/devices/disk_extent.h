// Which physical disk a drive letter's volume lies on and where it starts there, asked directly or on a worker
// thread that the caller stops waiting for at its time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/channel.h"
#include "core/result.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

struct DiskExtent {
    std::uint32_t disk_number { 0 };
    std::uint64_t starting_offset_bytes { 0 };
};

/// The answer: the extent, or an English error text.
using DiskExtentAnswer = core::Expected<DiskExtent, std::string>;

/// Opens "\\.\X:" read-only (a to z upper-cased) and answers its disk and starting offset from the drive table:
/// the open error's text when it cannot be opened, "Volume drive letter mapping failed: {}" for a volume spread
/// over several disks, "Volume has no disk extents" when it lies on no known disk.
[[nodiscard]] DiskExtentAnswer volume_disk_extent(char letter);

/// As volume_disk_extent with the given table.
[[nodiscard]] DiskExtentAnswer volume_disk_extent(char letter, const platform::DriveTable& table);

/// The worker's body: runs volume_disk_extent and sends the answer; a send the caller no longer waits for is
/// dropped.
void disk_extent_thread(char letter, core::Sender<DiskExtentAnswer> sender);

/// volume_disk_extent on a worker thread of its own, waited for at most limit. "Drive letter {}: identification
/// timed out" (the letter as given) at the limit; "Drive letter {}: identification failed" when the worker ends
/// without an answer or cannot be started. The worker owns everything it uses (its copy of the letter, its end of
/// the channel, the table taken before it starts and the handle it opens), so it may outlive this call safely and
/// ends on its own: it reads neither the environment nor the table cache, which may change or go away after the
/// caller has given up on it.
[[nodiscard]] DiskExtentAnswer identify_drive_fs(char letter, std::chrono::milliseconds limit);

/// identify_drive_fs with another query on the worker (tests hold it back to reach the limit).
[[nodiscard]] DiskExtentAnswer identify_drive_fs_with(
    char letter, std::chrono::milliseconds limit, std::function<DiskExtentAnswer(char)> query);

} // namespace quillmar::devices
