// The loops of the exFAT deep scan that the driver runs itself: the root walk, the breadth-first rebuild of the
// live tree, the residue and slack passes over the known directories, and the raw passes over every byte and every
// cluster of the volume. Each works on the run's state and ends at its deadline or limit.
#pragma once

#include "exfat/deep_scan_state.h"

namespace quillmar::exfat {

/// Queues the root and parses it (slack scans when extended), its clusters live data. Only for a valid root
/// cluster; a root that reads and is not blank starts a whole live walk.
void walk_root_directory(ExfatDeepScanState& state);

/// Walks dir_queue breadth-first until it is empty or the rebuild deadline passes, recording every directory and
/// the clusters of its chain (a directory without a FAT chain is read over its length). A directory it cannot read
/// or the deadline leave the live walk not whole.
void rebuild_directory_tree(ExfatDeepScanState& state);

/// The deadline and progress values of one residue pass over dir_paths.
struct ExfatResiduePassPlan {
    ExfatTimePoint deadline;
    double base { 0.0 }; ///< progress value at the start ...
    double span { 0.0 }; ///< ... growing by this much over the directories
    double timeout_value { 0.0 };
};

/// The residue step over every directory of dir_paths: the aligned and bytewise entry-set scans of its data.
void scan_known_directory_residues(ExfatDeepScanState& state, const ExfatResiduePassPlan& plan);

/// The entry-set scans over the volume's bytes in chunks of 64 read units, all-zero chunks skipped. Finds before
/// the cluster heap go under "Lost Files\Raw Scan", those in it under the root. Ends silently at the main deadline,
/// and above 65535 items the final selection could keep.
void scan_raw_volume_bytes(ExfatDeepScanState& state);

/// The entry-set scans over every cluster; finds go under "Lost Files" except those of the root cluster. Ends at
/// the final deadline, and above 65535 items the final selection could keep.
void scan_raw_clusters(ExfatDeepScanState& state);

/// The slack step over the first cluster of every directory of dir_paths; the final deadline is tested before each
/// directory and inside the step, and ends the pass silently.
void scan_known_directory_slack(ExfatDeepScanState& state);

} // namespace quillmar::exfat
