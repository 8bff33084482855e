// Where an item of the exFAT deep scan goes in a task's tree, and the key by which its data is found again later.
#pragma once

#include <string>

#include "exfat/entries.h"

namespace quillmar::scan {

/// "exfat:0:{size}" when the first cluster is 0 or 1; else "exfat:{nc|fat}:{first cluster}:{size}", with the
/// offset in the first cluster before the size when it is not 0; "nc" for an item without a FAT chain. An item whose
/// valid data length is below its size has it after the size, and the offset (0 too) before it.
[[nodiscard]] std::string exfat_source_key(const exfat::ExfatFoundItem& item);

/// The item's path as a path on the drive of letter, without the engine's grouping folders; deep: below
/// "/Lost Files/{letter}/Deleted" (nameless items by lost_files_path's layout), or below
/// "/Lost Files/{letter}/Extra Found Files" for an item that is not a deleted entry's (broken, lost, rebuilt);
/// quick: its own tree path.
[[nodiscard]] std::string exfat_item_tree_path(const exfat::ExfatFoundItem& item, char letter, bool deep);

} // namespace quillmar::scan
