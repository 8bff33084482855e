// Words for what a volume holds that no engine of this program reads.
#include "devices/foreign_volume.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "devices/volume_list.h"
#include "ipc/volume_opener.h"
#include "platform/partition_table.h"

namespace quillmar::devices {

std::string describe_foreign_volume(platform::RandomAccessReader& volume, const std::optional<std::string>& fs_name)
{
    if (fs_name)
        return fmt::format("the drive table names it {}", *fs_name);
    std::array<std::uint8_t, 512> sector {};
    const auto got = volume.read_at(0, sector);
    if (!got)
        return fmt::format("it cannot be read: {}", got.error().message);
    if (*got == 0)
        return "it holds no data";
    if (std::all_of(sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(*got),
            [](std::uint8_t byte) { return byte == 0; }))
        return "its first sector is all zeros";
    // A whole disk registered as one volume starts with the table of its partitions, where the volumes lie.
    const auto partitions = platform::read_partition_table(volume);
    if (partitions && !partitions->empty())
        return fmt::format("its data starts with a partition table ({} partition{}); register it under \"disks\" in "
                           "drives.json, or give the partition's \"offset\"",
            partitions->size(), partitions->size() == 1 ? "" : "s");
    return "its first sector is no boot sector of theirs";
}

std::string describe_foreign_volume(char letter)
{
    auto volume = ipc::open_volume(letter);
    if (!volume)
        return fmt::format("it cannot be read: {}", volume.error().message);
    return describe_foreign_volume(volume->reader(), volume_fs_name(letter));
}

} // namespace quillmar::devices
