// Recycle Bin "$I" files: the small file beside each deleted item that records the path the item had.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::ntfs {

/// The most of a $I file that is read: its 28-byte header and the longest path a version 2 file can name.
/// Real $I files are far smaller; a larger file is read this far.
constexpr std::size_t recycle_info_max_bytes = 28 + 2 * 65534;

/// UTF-16LE units up to (not including) the first zero unit, an odd last byte ignored, unpaired surrogates as
/// U+FFFD; none for fewer than 2 bytes or when the first unit is zero.
[[nodiscard]] std::optional<std::string> decode_recycle_name(core::Bytes bytes);

/// The deleted item's path a $I file records, trimmed and without a long-path prefix. Version 1 (u64 at 0) keeps it
/// in 520 bytes at 24; version 2 gives its length in units (terminator included) at 24 and the path at 28; other
/// versions are read as version 2, then as version 1. Truncated for fewer than 28 bytes (544 for version 1);
/// NotFound when no path can be read; Corrupt for a path with a "." or ".." component or a control character,
/// which the scope test would take for a path below a folder it climbs out of.
[[nodiscard]] core::Result<std::string> decode_recycle_info(core::Bytes file);

} // namespace quillmar::ntfs
