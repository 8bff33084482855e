// Mapping-pair decoding.
#include "ntfs/data_runs.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/checked_math.h"

namespace quillmar::ntfs {

namespace {

// The failures name the pair by its offset and say where the run list ends; they are built only on failure.
[[gnu::cold]] tl::unexpected<core::Error> pair_fails(
    core::ErrorCode code, std::uint64_t pair_offset, std::string_view what)
{
    return core::fail(code, fmt::format("run list pair at 0x{:x}: {}", pair_offset, what));
}

[[gnu::cold]] tl::unexpected<core::Error> pair_cut_short(
    std::uint64_t pair_offset, std::size_t wanted, const core::ByteReader& pairs)
{
    return core::fail(core::ErrorCode::Truncated,
        fmt::format("run list pair at 0x{:x} wants {} bytes, {} present before the attribute end 0x{:x}", pair_offset,
            wanted, pairs.absolute_end() - pair_offset, pairs.absolute_end()));
}

} // namespace

core::Result<void> decode_mapping_pairs(core::ByteReader pairs, std::vector<DataRun>& runs)
{
    // Each pair: a header byte whose low nibble is the width of the length field and whose high nibble is the
    // width of the offset field, then the length (unsigned) and the offset (signed, relative to the previous
    // run's LCN). An offset width of 0 marks a sparse run.
    std::uint64_t vcn = 0;
    std::int64_t lcn = 0;
    while (!pairs.at_end()) {
        std::uint64_t const pair_offset = pairs.absolute_offset();
        std::uint8_t const header = TRY(pairs.u8());
        if (header == 0)
            return {};
        std::size_t const length_width = header & 0x0F;
        std::size_t const offset_width = header >> 4;
        // Fields wider than 8 bytes cannot be held in 64 bits; such a list is damaged.
        if (length_width > 8 || offset_width > 8)
            return pair_fails(core::ErrorCode::Corrupt, pair_offset,
                fmt::format("header 0x{:02x} names a field wider than 8 bytes", header));
        if (pairs.remaining() < length_width + offset_width)
            return pair_cut_short(pair_offset, 1 + length_width + offset_width, pairs);
        std::uint64_t length = 0;
        if (length_width != 0)
            length = TRY(pairs.uint_le(length_width));
        const bool listed = length > 0 && length <= static_cast<std::uint64_t>(INT64_MAX);
        if (offset_width != 0) {
            std::int64_t const delta = TRY(pairs.int_le(offset_width));
            const auto moved = core::checked_add(lcn, delta);
            if (!moved)
                return pair_fails(core::ErrorCode::Overflow, pair_offset, "LCN overflows");
            if (*moved < 0)
                return pair_fails(core::ErrorCode::OutOfRange, pair_offset, fmt::format("LCN {} is below 0", *moved));
            lcn = *moved;
        }
        if (!listed)
            continue;
        const auto next = core::checked_add(vcn, length);
        if (!next)
            return pair_fails(core::ErrorCode::Overflow, pair_offset, "VCN overflows");
        runs.push_back({ vcn, offset_width == 0 ? -1 : lcn, length });
        vcn = *next;
    }
    return {};
}

std::uint64_t run_list_end_vcn(const std::vector<DataRun>& runs)
{
    std::uint64_t end = 0;
    for (const DataRun& run : runs)
        end = std::max(end, core::saturating_add(run.vcn, run.length_clusters));
    return end;
}

} // namespace quillmar::ntfs
