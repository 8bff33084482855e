// The disk a volume-scan target reads: built in memory from the fuzz input, so that a few hundred bytes can stand
// for a volume of any shape (32 MiB clusters, an $MFT far from the boot sector) without a file.
//
// Input layout, numbers little-endian:
//   u32 disk size in 512-byte sectors (taken modulo 2^19, so below 256 MiB: room for the largest clusters and
//   directories, while a scan that reads a whole volume still takes seconds, not minutes)
//   then extents until the input ends:
//     u32 first sector (taken modulo the disk's sector count), u16 length in bytes, then the bytes (fewer when the
//     input ends first)
// Bytes no extent covers read as zero; a later extent overwrites an earlier one; reads past the size are short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/random_access_reader.h"

namespace quillmar::fuzz {

constexpr std::uint64_t virtual_sector_bytes = 512;
constexpr std::uint64_t max_virtual_sectors = std::uint64_t { 1 } << 19;

class VirtualDisk final : public platform::RandomAccessReader {
public:
    /// The disk the input describes; an input shorter than its size field gives an empty disk.
    static VirtualDisk from_input(std::span<const std::uint8_t> input);

    [[nodiscard]] core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t size_bytes() const override { return m_size_bytes; }

private:
    struct Extent {
        std::uint64_t offset_bytes;
        std::vector<std::uint8_t> bytes;
    };

    std::uint64_t m_size_bytes { 0 };
    std::vector<Extent> m_extents;
};

/// The input form of a disk image: its size and one extent per run of non-zero sectors (at most 65535 bytes each).
/// For making seeds from small images.
[[nodiscard]] std::vector<std::uint8_t> virtual_disk_input(std::span<const std::uint8_t> image);

} // namespace quillmar::fuzz
