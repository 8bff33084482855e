// The directory entry pass: what the deep scan learns from the bytes of one directory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/byte_reader.h"
#include "exfat/entries.h"
#include "exfat/live_clusters.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// A directory still to visit.
struct ExfatQueuedDir {
    std::uint32_t first_cluster { 0 };
    std::string path;
    /// The bytes of a directory stored without a FAT chain (its clusters follow each other); 0: follow the FAT.
    std::uint64_t contiguous_bytes { 0 };
};

/// A queued directory as read: contiguous_bytes from its first cluster when it has them, else along its FAT chain.
[[nodiscard]] core::Result<ExfatDirectoryRead> read_queued_dir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatQueuedDir& dir);

/// First cluster of a known directory to its path; a later entry replaces the path. Ordered by cluster, so walks
/// over it repeat from run to run.
using ExfatDirPaths = std::map<std::uint32_t, std::string>;

/// What one directory pass writes into. The deep scan lends its own collections, or pairs its items with a
/// queue and a map of the pass's own.
struct ExfatDirTargets {
    ExfatFoundItems& found;
    std::unordered_set<std::uint32_t>& dir_cluster_set; ///< clusters of live entries (directories and files)
    std::deque<ExfatQueuedDir>& dir_queue; ///< never grows past exfat_dir_queue_limit here
    ExfatDirPaths& dir_paths;
    /// The whole data of the live entries, for the walk of the live tree only: the passes that parse deleted or
    /// free clusters leave it out, since an entry in use there belongs to no live file.
    ExfatClusterRuns* live_runs { nullptr };
    /// Set, with live_runs, when a live entry's data could not be followed (a chain that cannot be walked) or a live
    /// folder cannot be walked (the queue is full, its name is refused): the walk does not know all live data then.
    bool* live_data_missed { nullptr };
};

/// The collections one scan shares between all its directory passes.
struct ExfatDirState {
    ExfatFoundItems found;
    std::unordered_set<std::uint32_t> dir_cluster_set; ///< clusters of live entries (directories and files)
    std::deque<ExfatQueuedDir> dir_queue; ///< never grows past exfat_dir_queue_limit here
    ExfatDirPaths dir_paths; ///< first cluster to path; later entries replace
    ExfatClusterRuns live_runs; ///< every cluster of the live files and folders the live walk met
    bool live_data_missed { false }; ///< the live walk met live data or a live folder it could not follow

    /// The targets of the walk of the live tree.
    ExfatDirTargets targets()
    {
        return ExfatDirTargets { found, dir_cluster_set, dir_queue, dir_paths, &live_runs, &live_data_missed };
    }
};

constexpr std::size_t exfat_dir_queue_limit = 32768;

struct ExfatDirPassFlags {
    bool slack_scan { false }; ///< run the buffer scans when the buffer is at most one cluster
    bool slack_variant { false }; ///< handed to the aligned buffer scan as its root-directory flag
    bool names_only { false }; ///< run only the name-residue scan after the two passes
    bool strict { false }; ///< strict additions, no "broken" items, deleted folders queued, no residues
    ExfatExclusion exclusion {};
};

/// Records the clusters of the allocation bitmap (0x81) and up-case table (0x82) entries of a directory buffer like
/// a live file's: they are the file system's own live data, which no pass may report as lost.
void mark_allocation_structures(core::Bytes directory, const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap, const ExfatDirTargets& targets);

/// One directory's bytes under dir_path: deleted and stale sets become items, live files on free clusters become
/// "broken" items (not in strict mode, only with a bitmap), live clusters (the allocation structures' too) are
/// recorded (the whole extent of each into live_runs when the targets have them), subdirectories queued, lone
/// deleted name entries beside a stream picked up, then the residue scans. Nothing is reported; failures skip.
void parse_exfat_dir_entries(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap,
    const ExfatDirTargets& targets, ExfatDirPassFlags flags);
/// As above, into one state's own collections.
void parse_exfat_dir_entries(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap,
    ExfatDirState& state, ExfatDirPassFlags flags);

} // namespace quillmar::exfat
