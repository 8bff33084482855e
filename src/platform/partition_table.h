// The partitions of a whole-disk image: its MBR (primary entries and the logical ones in the extended chain) or
// its GPT, decoded from bytes read through a positioned reader.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::platform {

struct DiskPartition {
    std::uint32_t number { 0 }; ///< 1-based, in table order (MBR logical partitions from 5)
    std::uint64_t start_bytes { 0 };
    std::uint64_t length_bytes { 0 };
    bool is_efi_system { false }; ///< MBR type 0xEF or the GPT EFI system partition type
};

/// The partitions of the disk, with 512-byte sectors. A disk without the 0x55 0xAA signature has none (an empty
/// list); a partition reaching past the disk's end is dropped. The extended chain is followed at most 128 links
/// and never back to a sector already seen; GPT entries are read up to 128 of at most 512 bytes.
[[nodiscard]] core::Result<std::vector<DiskPartition>> read_partition_table(RandomAccessReader& disk);

} // namespace quillmar::platform
