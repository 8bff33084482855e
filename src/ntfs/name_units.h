// The UTF-16 units of names in record bytes: a name ended by a zero unit, and the name of a $FILE_NAME value.
#pragma once

#include <cstddef>
#include <string>

#include "core/byte_reader.h"

namespace quillmar::ntfs {

/// UTF-16LE units two bytes at a time up to (not including) the first zero unit; an odd last byte is ignored.
[[nodiscard]] std::u16string utf16_units_until_nul(core::Bytes bytes);

/// The units at byte offsets base + 66 + 2k for k in [first, last) of a $FILE_NAME value at base. The caller
/// has checked that base + 66 + 2 x last lies inside bytes; units outside are not read (the result is shorter).
[[nodiscard]] std::u16string file_name_units(core::Bytes bytes, std::size_t base, std::size_t first, std::size_t last);

} // namespace quillmar::ntfs
