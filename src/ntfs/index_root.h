// Entries of a directory's resident index root: the children a small directory lists in its own FILE record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "ntfs/file_record.h"
#include "ntfs/frn.h"

namespace quillmar::ntfs {

/// An $INDEX_ROOT value: the index's own header, then the node header (offsets from the value start).
struct IndexRootHeader {
    std::uint32_t indexed_attribute_type { 0 }; // 0x00 $FILE_NAME for a folder's index
    std::uint32_t collation_rule { 0 }; // 0x04
    std::uint32_t index_block_size { 0 }; // 0x08 bytes
    std::uint8_t clusters_per_index_block { 0 }; // 0x0c after it 3 reserved bytes
    std::uint32_t first_entry_offset { 0 }; // 0x10 from the node header at 0x10
    std::uint32_t index_length { 0 }; // 0x14
    std::uint32_t allocated_length { 0 }; // 0x18
    std::uint8_t node_flags { 0 }; // 0x1c after it 3 reserved bytes
};
constexpr std::size_t index_root_header_bytes = 0x20;
/// Where the node header starts, from the value start: first_entry_offset counts from here.
constexpr std::size_t index_node_header_offset = 0x10;

/// The header of one index entry (offsets from the entry start); the key follows at 0x10.
struct IndexEntryHeader {
    std::uint64_t file_reference { 0 }; // 0x00
    std::uint16_t entry_length { 0 }; // 0x08
    std::uint16_t key_length { 0 }; // 0x0a
    std::uint16_t flags { 0 }; // 0x0c index_entry_last marks the list's last entry
};
constexpr std::size_t index_entry_header_bytes = 0x10;
constexpr std::uint16_t index_entry_last = 0x02;

/// The header of the entry at the reader's position (the reader itself stays where it was); Truncated when fewer
/// than 16 bytes remain. The lengths are not checked.
[[nodiscard]] core::Result<IndexEntryHeader> decode_index_entry_header(core::ByteReader reader);

/// One entry met by the walk: its header, its offset in the record, and its key when the key lies inside the record
/// (empty otherwise).
struct IndexEntryView {
    IndexEntryHeader header;
    std::size_t offset { 0 };
    core::Bytes key;
};

/// Walks the entries of one resident $INDEX_ROOT attribute of the record, in index order, up to and including the
/// entry flagged last; visit(IndexEntryView) returns false to stop. Entries and keys are bounded by the record's
/// end, not by the attribute's: entries that spill past their attribute have always been read. Fails, after
/// visiting the entries before it, with a located error: a value or node header past the record end, fewer than 16
/// bytes left for an entry, an entry length below 16 or past the record end. Each step moves at least 16 bytes, so
/// the walk ends.
[[nodiscard]] core::Result<void> for_each_index_root_entry(
    core::Bytes record, const AttributeView& attribute, const std::function<bool(const IndexEntryView&)>& visit);

struct IndexRootEntry {
    std::optional<std::string> name;
    std::uint64_t file_reference { 0 };
    std::uint64_t frn { 0 };
};

/// The entries of every resident $INDEX_ROOT of the directory record, in index order (duplicates across
/// attributes kept). Entries for record 0, the root (5) and the directory itself are left out; unless take_all is
/// set, so are entries outside [directory_frn - 64, directory_frn + 8192]. A name is decoded only when its key's
/// parent is in directory_set and it is not a DOS name. The $INDEX_ALLOCATION blocks are not read. A damaged entry
/// ends its index's listing; the entries before it are kept.
[[nodiscard]] std::vector<IndexRootEntry> read_index_root_names(
    core::Bytes record, std::uint64_t directory_frn, bool take_all, const FrnSet& directory_set);

} // namespace quillmar::ntfs
