// Which file systems show the data of a disk, a partition or an image file, whatever the drive table says: a write
// to any of them is a write into that data. Found in sysfs (partitions, loop devices and the files behind them) and
// in the mount table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmar::platform {

/// Where the look-ups read. Tests point them at fakes.
struct DeviceViewSources {
    std::string sysfs_root { "/sys" };
    std::string mount_table { "/proc/self/mountinfo" };
};

/// The device numbers (st_dev) that files on a file system showing device's data carry: of the block device itself
/// and its partitions, when device is one; of every loop device backed by device, when it is an image file (at any
/// offset, so a loop over one partition of a whole-disk image counts), and of their partitions; and of every file
/// system mounted from one of those block devices (a FUSE mount has a number of its own). Empty when device cannot
/// be examined; unreadable sysfs or mount table entries are skipped.
[[nodiscard]] std::vector<std::uint64_t> file_systems_showing(
    const std::filesystem::path& device, const DeviceViewSources& sources = {});

} // namespace quillmar::platform
