// UTF-16 name units in record bytes.
#include "ntfs/name_units.h"

#include "ntfs/file_name_value.h"

namespace quillmar::ntfs {

std::u16string utf16_units_until_nul(core::Bytes bytes)
{
    std::u16string units;
    core::ByteReader reader(bytes);
    while (reader.remaining() >= 2) {
        const auto unit = reader.u16_le();
        // The zero unit is consumed but not stored. Units are copied as they stand, with no check
        // that surrogates pair up.
        if (!unit || *unit == 0)
            break;
        units.push_back(static_cast<char16_t>(*unit));
    }
    return units;
}

// k counts units, not bytes: with base 0, first 1 and last 3, the reads are at offsets 68 and 70.
std::u16string file_name_units(core::Bytes bytes, std::size_t base, std::size_t first, std::size_t last)
{
    std::u16string units;
    for (std::size_t k = first; k < last; ++k) {
        const auto unit = core::read_u16_le(bytes, base + file_name_fixed_bytes + 2 * k);
        if (!unit)
            break;
        units.push_back(static_cast<char16_t>(*unit));
    }
    return units;
}

} // namespace quillmar::ntfs
