// Entries of a directory's resident index root: the children a small directory lists in its own FILE record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "ntfs/frn.h"

namespace quillmar::ntfs {

struct IndexRootEntry {
    std::optional<std::string> name;
    std::uint64_t file_reference { 0 };
    std::uint64_t frn { 0 };
};

/// The entries of every resident $INDEX_ROOT of the directory record, in index order (duplicates across
/// attributes kept). Entries for record 0, the root (5) and the directory itself are left out; unless take_all is
/// set, so are entries outside [directory_frn - 64, directory_frn + 8192]. A name is decoded only when its key's
/// parent is in directory_set and it is not a DOS name. The $INDEX_ALLOCATION blocks are not read.
[[nodiscard]] std::vector<IndexRootEntry> read_index_root_names(
    core::Bytes record, std::uint64_t directory_frn, bool take_all, const FrnSet& directory_set);

} // namespace quillmar::ntfs
