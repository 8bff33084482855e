// What the Recycle Bin step reads: the items of one drive's Recycle Bin, each a data entry and the path it had
// before it was deleted.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillmar::scan {

struct RecycleBinItem {
    /// The "$R" entry that holds the item's data: a file, or a folder for a deleted folder; a drive path ("X:\...")
    /// or a native path.
    std::string data_path;
    /// The full path the item had when it was deleted ("C:\Users\a\x.txt").
    std::string deleted_path;
};

/// Every item of the Recycle Bin of a drive letter, in the reader's order; empty when there is none or the bin
/// cannot be read.
using RecycleBinScan = std::function<std::vector<RecycleBinItem>(char letter)>;

} // namespace quillmar::scan
