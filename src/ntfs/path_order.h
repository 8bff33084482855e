// The order of a scan's result: by path, component by component.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/deleted_entry.h"

namespace quillmar::ntfs {

/// Sorts the entries by path: paths compare component by component (the non-empty runs between separators), each by
/// its bytes, a path whose components begin the other's first, as the components joined with a zero byte would
/// compare. Entries that compare equal keep their order. Long lists are sorted on up to workers threads, to the same
/// order.
void sort_by_path(std::vector<DeletedEntry>& items, std::uint64_t workers = 1);

} // namespace quillmar::ntfs
