// The repair of the item tree in the deep scan's deleted-subdirectory phase: items found below the root although
// they belonged to a deleted folder move under it, by what deleted directory clusters name and by the rule that a
// folder's content is allocated after the folder's own first cluster; moved folders take their descendants along.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exfat/entries.h"
#include "exfat/root_neighbour.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// A root-level folder that other root-level items may belong to.
struct AnchorFolder {
    std::uint32_t first_cluster { 0 };
    std::string path;
};

/// The root-level folders named in names (every root-level folder when names is empty), by ascending first
/// cluster (stable); when there is none, the root-level folder with the lowest first cluster alone, if any.
[[nodiscard]] std::vector<AnchorFolder> collect_anchor_folders(
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names);

/// Removes every folder item whose first cluster is also that of a file smaller than one cluster (and not empty).
void drop_folders_claimed_by_small_files(const ExfatGeometry& geometry, std::vector<ExfatFoundItem>& items);

/// Repairs the tree in place: files of the root-neighbour cluster added below the root, folders learnt from
/// deleted directory clusters added, items moved under their folders. Reads the volume only; reports nothing.
void scan_exfat_subdirs_deep(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, std::string_view base_path, bool root_blank);

} // namespace quillmar::exfat
