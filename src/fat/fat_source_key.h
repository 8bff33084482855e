// The text key by which the index remembers a file found by the FAT scans: "fat32:{cluster}:{size}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::fat {

struct Fat32KeyFields {
    std::uint32_t cluster { 0 };
    std::uint64_t size { 0 }; ///< bytes

    friend bool operator==(const Fat32KeyFields&, const Fat32KeyFields&) = default;
};

/// "fat32:{cluster}:{size}" in decimal; the cluster is written as 0 when it is below 2 (no data cluster).
[[nodiscard]] std::string format_fat32_source_key(std::uint32_t first_cluster, std::uint64_t size);

/// The cluster and size of a key: "fat32:" (lower case) then two unsigned decimal numbers split by ':', each
/// with at most one leading '+'. Anything else (a sign '-', blanks, empty parts, a third field, overflow beyond
/// 32 bits for the cluster or 64 bits for the size) gives none.
[[nodiscard]] std::optional<Fat32KeyFields> parse_fat32_source_key(std::string_view key);

} // namespace quillmar::fat
