// The in-memory disk of the volume-scan targets.
#include "support/virtual_disk.h"

#include <algorithm>

namespace quillmar::fuzz {

namespace {

// The input is little-endian: a 4-byte sector count, then extents of a 4-byte start sector, a
// 2-byte length in bytes and that many data bytes.
constexpr std::size_t size_field_bytes = 4;
constexpr std::size_t extent_header_bytes = 6;
constexpr std::size_t max_extent_bytes = 0xFFFF;

std::uint64_t load_le(std::span<const std::uint8_t> bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t { bytes[i] } << (8 * i);
    return value;
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

VirtualDisk VirtualDisk::from_input(std::span<const std::uint8_t> input)
{
    VirtualDisk disk;
    if (input.size() < size_field_bytes)
        return disk;
    // The remainder keeps the count below max_virtual_sectors. It can be 0, which the loop
    // condition tests before sectors serves as a divisor.
    const std::uint64_t sectors = load_le(input, size_field_bytes) % max_virtual_sectors;
    disk.m_size_bytes = sectors * virtual_sector_bytes;
    input = input.subspan(size_field_bytes);
    while (input.size() >= extent_header_bytes && sectors != 0) {
        // Wrapping puts each extent's start on the disk: with 100 sectors, 250 becomes 50.
        const std::uint64_t sector = load_le(input, 4) % sectors;
        // A length beyond the input is cut to what is left: 500 claimed with 10 remaining takes
        // 10. The loop condition keeps the subtraction from wrapping.
        const std::size_t length = std::min<std::size_t>(load_le(input.subspan(4), 2), input.size() - 6);
        const auto bytes = input.subspan(extent_header_bytes, length);
        disk.m_extents.push_back(Extent { sector * virtual_sector_bytes, { bytes.begin(), bytes.end() } });
        input = input.subspan(extent_header_bytes + length);
    }
    return disk;
}

core::Result<std::size_t> VirtualDisk::read_at(std::uint64_t offset, std::span<std::uint8_t> out)
{
    // A read at or past the end succeeds with 0 bytes, and one that crosses it is shortened.
    if (offset >= m_size_bytes)
        return std::size_t { 0 };
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_size_bytes - offset));
    // Must come before the copying: bytes no extent covers read as zero.
    std::fill_n(out.begin(), count, std::uint8_t { 0 });
    const std::uint64_t end = offset + count;
    // Extents are applied in input order, so where two overlap the later one wins.
    for (const Extent& extent : m_extents) {
        const std::uint64_t extent_end = extent.offset_bytes + extent.bytes.size();
        const std::uint64_t from = std::max(offset, extent.offset_bytes);
        const std::uint64_t to = std::min(end, extent_end);
        if (from >= to)
            continue;
        std::copy(extent.bytes.begin() + static_cast<std::ptrdiff_t>(from - extent.offset_bytes),
            extent.bytes.begin() + static_cast<std::ptrdiff_t>(to - extent.offset_bytes),
            out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    }
    return count;
}

std::vector<std::uint8_t> virtual_disk_input(std::span<const std::uint8_t> image)
{
    std::vector<std::uint8_t> out;
    // Rounds up, so a partial last sector counts as a whole one.
    const std::uint64_t sectors = (image.size() + virtual_sector_bytes - 1) / virtual_sector_bytes;
    append_le(out, sectors, size_field_bytes);
    const auto sector_is_zero = [&](std::uint64_t sector) {
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(sector * virtual_sector_bytes);
        const auto end = image.begin()
            + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(image.size(), (sector + 1) * virtual_sector_bytes));
        return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
    };
    // Keeps a run's byte length within its 2-byte field: 512-byte sectors would give 127, or 65024
    // bytes.
    constexpr std::uint64_t sectors_per_extent = max_extent_bytes / virtual_sector_bytes;
    std::uint64_t sector = 0;
    while (sector < sectors) {
        // Zero sectors are left out, since read_at fills gaps with zeros.
        if (sector_is_zero(sector)) {
            ++sector;
            continue;
        }
        std::uint64_t run = 1;
        while (sector + run < sectors && run < sectors_per_extent && !sector_is_zero(sector + run))
            ++run;
        const std::uint64_t begin = sector * virtual_sector_bytes;
        // Stops at the image's end when the last sector is partial.
        const std::uint64_t end = std::min<std::uint64_t>(image.size(), (sector + run) * virtual_sector_bytes);
        append_le(out, sector, 4);
        append_le(out, end - begin, 2);
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(begin),
            image.begin() + static_cast<std::ptrdiff_t>(end));
        sector += run;
    }
    return out;
}

} // namespace quillmar::fuzz
