// The drive letters that lie on one physical disk, and the disk number of a physical-drive path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/device_paths.h"

namespace quillmar::devices {

/// The number of "\\.\PhysicalDrive{n}" (blanks trimmed, any letter case, an optional "+"); none otherwise.
using platform::disk_number_of_device_path;

/// The letters the system lists on the disk, sorted and without repeats; none when the system does not know the
/// disk (the caller then asks volume by volume).
[[nodiscard]] std::optional<std::vector<char>> drive_letters_of_disk_ps(std::uint32_t disk_number);

/// The letters on the disk, sorted ascending without repeats: the system's list, else each lettered volume asked
/// for its disk extent (100 ms each) until 3 s have passed since the call began. Never fails.
[[nodiscard]] std::vector<char> drive_letters_of_disk(std::uint32_t disk_number);

} // namespace quillmar::devices
