// Mapping-pair decoding.
#include "ntfs/data_runs.h"

#include <algorithm>
#include <cstdint>

#include "core/checked_math.h"

namespace quillmar::ntfs {

std::vector<DataRun> decode_mapping_pairs(core::Bytes pairs)
{
    // Each pair: a header byte whose low nibble is the width of the length field and whose high nibble is the
    // width of the offset field, then the length (unsigned) and the offset (signed, relative to the previous
    // run's LCN). An offset width of 0 marks a sparse run.
    std::vector<DataRun> runs;
    std::size_t position = 0;
    std::uint64_t vcn = 0;
    std::int64_t lcn = 0;
    while (position < pairs.size()) {
        std::uint8_t const header = pairs[position];
        if (header == 0)
            break;
        std::size_t const length_width = header & 0x0F;
        std::size_t const offset_width = header >> 4;
        // Fields wider than 8 bytes cannot be held in 64 bits; such a list is damaged.
        if (length_width > 8 || offset_width > 8)
            break;
        if (pairs.size() - position < 1 + length_width + offset_width)
            break;
        const std::uint8_t* field = pairs.data() + position + 1;
        std::uint64_t const length = length_width == 0 ? 0 : core::load_le(field, length_width);
        const bool listed = length > 0 && length <= static_cast<std::uint64_t>(INT64_MAX);
        if (offset_width == 0) {
            if (listed) {
                const auto next = core::checked_add(vcn, length);
                if (!next)
                    break;
                runs.push_back({ vcn, -1, length });
                vcn = *next;
            }
        } else {
            std::uint64_t raw = core::load_le(field + length_width, offset_width);
            if (offset_width < 8 && (raw >> (8 * offset_width - 1)) != 0)
                raw |= ~std::uint64_t { 0 } << (8 * offset_width);
            const auto moved = core::checked_add(lcn, static_cast<std::int64_t>(raw));
            if (!moved || *moved < 0)
                break;
            lcn = *moved;
            if (listed) {
                const auto next = core::checked_add(vcn, length);
                if (!next)
                    break;
                runs.push_back({ vcn, lcn, length });
                vcn = *next;
            }
        }
        position += 1 + length_width + offset_width;
    }
    return runs;
}

std::uint64_t run_list_end_vcn(const std::vector<DataRun>& runs)
{
    std::uint64_t end = 0;
    for (const DataRun& run : runs)
        end = std::max(end, core::saturating_add(run.vcn, run.length_clusters));
    return end;
}

} // namespace quillmar::ntfs
