// What the Recycle Bin step reads: the items of one drive's Recycle Bin, each a data entry and the path it had
// before it was deleted.
#pragma once

#include <functional>
#include <vector>

#include "ntfs/recycle_bin.h"

namespace quillmar::scan {

/// One item: the "$R" entry that holds its data (a file, or a folder for a deleted folder; a drive path "X:\..." or
/// a native path) and the full path it had when it was deleted.
using RecycleBinItem = ntfs::RecycleBinItem;

/// Every item of the Recycle Bin of a drive letter, in the reader's order; empty when there is none or the bin
/// cannot be read.
using RecycleBinScan = std::function<std::vector<RecycleBinItem>(char letter)>;

} // namespace quillmar::scan
