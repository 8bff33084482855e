// The deep scan's final selection: what of everything the passes found reaches the caller, each file once.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "exfat/entries.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// What the selection knows of the volume besides the items.
struct ExfatSelectionContext {
    const ExfatGeometry& geometry;
    platform::RandomAccessReader& volume;
    std::string_view base_path; ///< "X:\"
    const std::unordered_set<std::uint32_t>& live_data_clusters; ///< clusters of the live tree's directories and files
    const std::unordered_set<std::uint32_t>& directory_clusters; ///< first clusters of known directories
    const ExfatLiveSets& live_sets; ///< what the live entry sets name, by first cluster
};

/// In order: the plausibility test (del items whole; broken, lost and coil items its cluster, path and size parts,
/// coil items not starting in live data); files whose first cluster is a known directory's or holds directory
/// entries dropped (one read of each file's first cluster); del items that are a live set's former set dropped;
/// every path mapped below base_path; each file once (a del item's data or path under another reading, a made-up
/// name beside a real one at the same cluster, a copy directly below the root of a file found deeper, a name cut
/// short beside the whole one, an exact repeat); last the item cap. Kept items keep their order.
void select_final_exfat_items(std::vector<ExfatFoundItem>& items, const ExfatSelectionContext& context);

} // namespace quillmar::exfat
