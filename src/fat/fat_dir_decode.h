// Decoding a buffer of 32-byte FAT directory entries into named live and deleted entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::fat {

constexpr std::size_t dir_entry_bytes = 32;
constexpr std::uint8_t attribute_read_only = 0x01;
constexpr std::uint8_t attribute_hidden = 0x02;
constexpr std::uint8_t attribute_system = 0x04;
constexpr std::uint8_t attribute_volume_label = 0x08;
constexpr std::uint8_t attribute_directory = 0x10;
constexpr std::uint8_t attribute_long_name = 0x0F;

/// One short entry that names a file or folder, with the name its long-name parts or 8.3 name give.
struct FatDirEntry {
    std::string name; ///< decoded, sanitised (see sanitize_fat_name); never empty, "." or ".."
    std::uint8_t attributes { 0 };
    std::uint32_t first_cluster { 0 }; ///< high word at 20 (read on FAT12/16 too) and low word at 26
    std::uint32_t size { 0 };
    bool deleted { false };
    std::size_t offset_bytes { 0 }; ///< where the short entry starts in the decoded buffer

    bool is_directory() const { return (attributes & attribute_directory) != 0; }
};

/// The entries of one buffer (one cluster, or the FAT12/16 root region) in order. A partial entry at the end
/// is ignored; entries of 32 zero bytes are skipped without ending the buffer; long-name parts (attribute 0x0F,
/// deleted ones included) name the next short entry and are never joined across two calls. A short entry is
/// deleted when byte 0 is 0xE5 or 0x05, or 0x00 with some byte of 1..10 other than 0x00 and 0xFF. A deleted entry
/// without a long name is named by its 8.3 name with '#' for a first byte of 0xE5 or 0x05. Entries that end up
/// nameless, "." and "..", and read-only, hidden, system and volume-label entries are left out.
[[nodiscard]] std::vector<FatDirEntry> decode_fat_dir_entries(core::Bytes entries);

} // namespace quillmar::fat
