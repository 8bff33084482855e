// Record numbers, file references and the sets and maps of them that the scans share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillmar::ntfs {

/// The low 48 bits of a file reference: the record number (FRN). The upper 16 bits are the sequence number.
constexpr std::uint64_t frn_mask = 0xFFFFFFFFFFFFull;

[[nodiscard]] constexpr std::uint64_t frn_of(std::uint64_t file_reference)
{
    return file_reference & frn_mask;
}

/// The upper 16 bits of a file reference: the sequence number of the record when the reference was made.
[[nodiscard]] constexpr std::uint16_t sequence_of(std::uint64_t file_reference)
{
    return static_cast<std::uint16_t>(file_reference >> 48);
}

/// 48-bit record numbers (and, where a set must match either form, full references too).
using FrnSet = std::unordered_set<std::uint64_t>;

/// The members of a set, in its iteration order (room for max(4, size) reserved first).
[[nodiscard]] inline std::vector<std::uint64_t> frn_set_list(const FrnSet& set)
{
    std::vector<std::uint64_t> list;
    list.reserve(std::max<std::size_t>(4, set.size()));
    list.insert(list.end(), set.begin(), set.end());
    return list;
}

/// One known directory: its own name and its parent's record number.
struct DirectoryMapEntry {
    std::uint64_t parent_frn { 0 };
    std::string name;
};

/// Directory record number -> name and parent, used to rebuild paths.
using DirectoryMap = std::unordered_map<std::uint64_t, DirectoryMapEntry>;

} // namespace quillmar::ntfs
