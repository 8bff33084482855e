// File-system kind codes and how a volume's kind is found: from the name the system reports, else from the
// volume's boot sector.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::devices {

enum class FsKind : std::uint8_t { Ntfs = 0, Fat32 = 1, Fat = 2, Exfat = 3, Unknown = 4 };

/// "NTFS", "FAT32", "FAT", "EXFAT"; none for Unknown.
[[nodiscard]] std::optional<std::string_view> fs_kind_text(FsKind kind);

/// The kind a reported file-system name means: trimmed and upper-cased, "NTFS", "EXFAT", "FAT32" or "FAT";
/// none for any other name.
[[nodiscard]] std::optional<FsKind> parse_fs_kind(std::string_view name);

/// The kind a boot sector's name fields give: "NTFS    " or "EXFAT   " at 3, "FAT32   " at 82, "FAT16   " at
/// 82 or 54; Unknown otherwise or for fewer than 90 bytes.
[[nodiscard]] FsKind fs_kind_of_boot_sector(core::Bytes sector);

/// Reads an opened volume's boot sector: 512 bytes (a shorter read that got something is judged as it is), or 4096
/// when that read fails. "cannot read boot sector" (Io) when neither gives anything.
[[nodiscard]] core::Result<FsKind> probe_fs_kind_of_volume(platform::RandomAccessReader& volume);

/// Opens the letter's volume read-only (a lower-case letter is upper-cased; through the privileged service when
/// denied) and probes it. The open's error, or the probe's. The handle is closed in every case.
[[nodiscard]] core::Result<FsKind> probe_volume_fs_kind(char letter);

/// The kind of the volume at a letter: the name the drive table reports, else the boot-sector probe, else
/// Unknown. Never fails.
[[nodiscard]] FsKind detect_fs_kind(char letter);

} // namespace quillmar::devices
