// File data found through the allocation structures rather than directory entries: clusters and FAT chains that no
// known entry occupies ("RECOVER_" items), and chains the bitmap marks free while the FAT still links them
// ("BITMAP_" items). Both land directly below the root with the status lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/result.h"
#include "exfat/deep_scan_state.h"

namespace quillmar::exfat {

/// The one-cluster item "RECOVER_{:08}.dat" below base_path, unless the scope refuses it or its key is known; its
/// cluster joins dir_cluster_set.
void add_lost_cluster_item(const ExfatGeometry& geometry, std::string_view base_path,
    std::optional<std::string_view> scope, std::uint32_t cluster, ExfatFoundItems& found,
    std::unordered_set<std::uint32_t>& dir_cluster_set);

/// Every cluster outside dir_cluster_set and the live data by its FAT value: free or last clusters with data become
/// one-cluster items, chains that touch no known cluster and no live data become chain items. Ends at the deadline
/// (reporting it), above 16383 lost items, and silently on a read error of a data test or a chain walk.
void scan_lost_chains(ExfatDeepScanState& state, ExfatTimePoint deadline);

/// Clusters free in the bitmap whose FAT value still names a next cluster start "BITMAP_{:08}.dat" items of their
/// chains, each cut before the first cluster that holds live data. Ends at the deadline or once the list holds
/// 32768 items; a failed chain walk ends it with that error.
[[nodiscard]] core::Result<void> crosscheck_exfat_bitmap(
    ExfatDeepScanState& state, core::Bytes bitmap, ExfatTimePoint deadline);

} // namespace quillmar::exfat
