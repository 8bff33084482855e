// The Recycle Bin of a volume: each item is a "$I" file that records where the item came from and a "$R" file or
// folder with the same suffix that holds it, in a per-user folder below "$Recycle.Bin". Read through the volume's
// mounted files, never from the raw device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_table.h"

namespace quillmar::ntfs {

struct RecycleBinItem {
    /// The native path of the "$R" file or folder that holds the item.
    std::string data_path;
    /// The full path the item had when it was deleted ("C:\Users\a\x.txt").
    std::string deleted_path;

    friend bool operator==(const RecycleBinItem&, const RecycleBinItem&) = default;
};

/// How deep below "$Recycle.Bin" the walk goes.
constexpr int recycle_bin_walk_depth = 12;

/// The items of the letter's Recycle Bin, each (data path, deleted path) once, folder by folder with each folder's
/// entries in name order (bytes).
/// Regular files whose upper-cased name begins "$I" are read (at most recycle_info_max_bytes of each) and kept when
/// they name a path and their "$R" partner (the name after its first two characters) exists beside them as a file
/// or folder, its name compared exactly and else without letter case (the bin is made where case is ignored).
/// Empty when the letter has no mount folder or no "$Recycle.Bin" folder; links are never followed and unreadable
/// folders and files are passed over.
[[nodiscard]] std::vector<RecycleBinItem> recycle_bin_scan(char letter, const platform::DriveTable& table);

/// recycle_bin_scan with the current drive table.
[[nodiscard]] std::vector<RecycleBinItem> recycle_bin_scan(char letter);

/// The items of the scope's drive whose deleted path lies under the scope, in scan order; empty when the scope has
/// no drive letter.
[[nodiscard]] std::vector<RecycleBinItem> recycle_bin_items(std::string_view scope);

/// Copies of the items whose deleted path lies under folder.
[[nodiscard]] std::vector<RecycleBinItem> recycle_items_under(
    const std::vector<RecycleBinItem>& items, std::string_view folder);

} // namespace quillmar::ntfs
