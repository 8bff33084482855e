// The content of deleted folders: each folder item's directory read from its first cluster, its entries turned
// into items below it and its subfolders walked; for folders at the root level, the clusters around the folder's
// first cluster searched for more of its directory. Folders found are walked in a later sweep.
#pragma once

#include <cstdint>
#include <string_view>

#include "exfat/deep_scan_state.h"
#include "exfat/root_neighbour.h"

namespace quillmar::exfat {

/// Up to four sweeps over the deleted and broken folder items not walked yet in this call, until deadline. A call
/// that meets the deadline at the start of a sweep applies the item cap.
void expand_deleted_folders(ExfatDeepScanState& state, bool root_blank, ExfatTimePoint deadline);

/// Whether folder_path is base_path, or a folder directly below it whose upper-cased name names holds.
[[nodiscard]] bool folder_at_named_root(
    std::string_view folder_path, std::string_view base_path, const ExfatNameSet& names);

/// Names-only parsing of the entry residue in first_cluster - 2 .. first_cluster + 16 (its own cluster, the
/// root-neighbour cluster of another folder and the first clusters of known folders left out), under folder_path.
void scan_folder_neighbourhood(ExfatDeepScanState& state, std::uint32_t first_cluster, std::string_view folder_path,
    bool root_blank, ExfatTimePoint deadline);

} // namespace quillmar::exfat
