// The deep scan's final selection: what of everything the passes found reaches the caller, each file once.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "exfat/entries.h"
#include "exfat/live_clusters.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// What the tests of single items know: nothing is read.
struct ExfatItemTestContext {
    const ExfatGeometry& geometry;
    ExfatLiveClusters live; ///< clusters that hold live data
    const ExfatLiveSets& live_sets; ///< what the live entry sets name, by first cluster
};

/// Whether the selection keeps an item on its own, before it looks at the volume or the other items: a deleted file
/// or folder with a plausible name and extent that is not a live set's former set; a broken, lost or coil file of
/// plausible extent, lost and coil data (contiguous from the first cluster when read so, else that cluster) never
/// where live data lies.
[[nodiscard]] bool exfat_item_is_selectable(const ExfatFoundItem& item, const ExfatItemTestContext& context);

/// What the selection knows of the volume besides the items.
struct ExfatSelectionContext {
    ExfatItemTestContext items;
    platform::RandomAccessReader& volume;
    std::string_view base_path; ///< "X:\"
    const std::unordered_set<std::uint32_t>& directory_clusters; ///< first clusters of known directories
};

/// In order: the items that are not selectable dropped; files whose first cluster is a known directory's or holds
/// directory entries dropped (one read of each file's first cluster); every path mapped below base_path; each file
/// once (a del item's data or path under another reading, a made-up name beside a real one at the same cluster, a
/// copy directly below the root of a file found deeper, a name cut short beside the whole one, an exact repeat);
/// last the item cap. Kept items keep their order.
void select_final_exfat_items(std::vector<ExfatFoundItem>& items, const ExfatSelectionContext& context);

} // namespace quillmar::exfat
