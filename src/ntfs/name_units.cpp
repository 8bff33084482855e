// UTF-16 name units in record bytes.
#include "ntfs/name_units.h"

namespace quillmar::ntfs {

std::u16string utf16_units_until_nul(core::Bytes bytes)
{
    std::u16string units;
    for (std::size_t offset = 0; offset + 1 < bytes.size(); offset += 2) {
        const auto unit = static_cast<char16_t>(core::load_le(bytes.data() + offset, 2));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

std::u16string file_name_units(core::Bytes bytes, std::size_t base, std::size_t first, std::size_t last)
{
    std::u16string units;
    for (std::size_t k = first; k < last; ++k) {
        std::size_t const offset = base + 66 + 2 * k;
        if (offset + 1 >= bytes.size())
            break;
        units.push_back(static_cast<char16_t>(core::load_le(bytes.data() + offset, 2)));
    }
    return units;
}

} // namespace quillmar::ntfs
