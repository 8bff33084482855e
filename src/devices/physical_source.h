// A drive letter as a physical-disk source (the disk's device path and the partition's number), and the
// protection of the disk that holds the running system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device_paths.h"

namespace quillmar::devices {

/// The marker that stands for a refused system disk, followed by its number.
inline constexpr std::string_view blocked_system_disk_marker = "BLOCKED_SYSTEM_DISK_";

struct PhysicalSource {
    /// "\\.\PhysicalDrive{n}", "BLOCKED_SYSTEM_DISK_{n}" (never to be opened) or "\\.\{X}:" when no disk is known.
    std::string path;
    /// The partition's number on the disk; absent for a blocked source and when no partition of the disk starts
    /// where the volume does.
    std::optional<std::uint32_t> partition;
};

/// The disk a letter lies on as a source; a protected partition of the system disk (boot, system, type system,
/// or a basic C:) gives the blocked marker unless allow_system. Without a partition answer, the disk extent
/// decides (3 s limit): the whole system disk is then refused unless allowed, and the partition is the one whose
/// start matches the extent. Never fails.
[[nodiscard]] PhysicalSource resolve_physical_source(char letter, bool allow_system);

/// The number of the disk holding "/" (the disk of C:), from the drive table; none when unknown, with a warning
/// logged. Asked afresh each time, so a changed table counts.
[[nodiscard]] std::optional<std::uint32_t> system_disk_number();

/// "\\.\{}:" with text without its trailing colons, upper-cased.
using platform::volume_device_path;

} // namespace quillmar::devices
