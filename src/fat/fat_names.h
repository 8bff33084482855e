// Names of FAT directory entries: 8.3 short names, long names from their parts, making a name safe to join into
// a path, and the scope test of the folder scan.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::fat {

/// The 8.3 name of bytes 0..10 of a short entry: the base up to its first 0x00 or blank, then "." and the
/// extension when byte 8 is neither; bytes 0x80..0xFF become U+0080..U+00FF; White_Space trimmed at both ends.
/// Fewer than 11 bytes give an empty name.
[[nodiscard]] std::string decode_short_name(core::Bytes name_bytes);

/// The long name of the parts collected before a short entry, nearest the short entry first (the reverse of
/// disk order is the caller's job). From each 32-byte part the 13 UTF-16 units at 1..10, 14..25, 28..31;
/// units 0x0000 and 0xFFFF are dropped wherever they are; unpaired surrogates become U+FFFD; trimmed.
[[nodiscard]] std::string decode_long_name(std::span<const core::Bytes> parts_nearest_first);

/// The name with '\', '/', ':' and control characters (U+0000..U+001F, U+007F..U+009F) replaced by '_', so it
/// can only ever be one path component. "." and ".." come back unchanged: callers refuse them.
[[nodiscard]] std::string sanitize_fat_name(std::string_view name);

/// True for names that never become a path component: empty, "." and "..".
[[nodiscard]] bool is_unusable_name(std::string_view name);

/// True when candidate, trailing '\' removed, equals scope (trailing '\' removed) ignoring ASCII case, or begins
/// with scope followed by '\' compared byte for byte.
[[nodiscard]] bool fat_path_in_scope(std::string_view candidate, std::string_view scope);

} // namespace quillmar::fat
