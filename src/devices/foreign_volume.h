// What a volume holds when it holds none of the file systems this program reads, said for the user.
#pragma once

#include <optional>
#include <string>

#include "platform/random_access_reader.h"

namespace quillmar::devices {

/// What a volume without an NTFS, FAT or exFAT boot sector holds, as the end of a sentence: the file system the drive
/// table names (fs_name), else what its first sector shows: nothing at all, all zeros, a partition table (a whole
/// disk registered as one volume; the text says how to register it instead) or no boot sector of those file
/// systems. A failed read is said as "it cannot be read: " and the error.
[[nodiscard]] std::string describe_foreign_volume(
    platform::RandomAccessReader& volume, const std::optional<std::string>& fs_name);

/// As above for the volume at a letter, opened read-only (through the privileged service when denied), with the
/// name the drive table gives it; a failed open is said as a failed read.
[[nodiscard]] std::string describe_foreign_volume(char letter);

} // namespace quillmar::devices
