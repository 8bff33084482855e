// What the FAT scans collect from each directory buffer: found deleted items, directories still to read, and the
// clusters that something already accounts for.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/byte_reader.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "platform/random_access_reader.h"

namespace quillmar::fat {

/// At most this many directories wait in the queue.
constexpr std::size_t max_pending_dirs = 0x8000;
/// Directories more than this many levels below the scan's root are not queued.
constexpr std::uint32_t max_fat_dir_depth = 64;

/// One found deleted file or folder, or an orphan cluster chain.
struct FatFoundItem {
    std::string path; ///< Windows-form path: the directory's path joined with name
    std::string name; ///< sanitised: one path component
    std::uint64_t size { 0 }; ///< the entry's size; for orphan chains the chain's length in bytes
    std::uint32_t first_cluster { 0 }; ///< may be 0 or 1 (no data)
    bool orphan { false }; ///< made from an orphan cluster chain ("RECOVER_{:08}.dat")
    bool folder { false }; ///< the entry has the directory attribute
    /// The short entry's address as The Sleuth Kit numbers FAT directory entries (and fls lists them): the
    /// 32-byte slots counted from the first one past the FATs, that one being 3, on through the FAT12/16 root
    /// region and the data area. 0 for orphan chains, which have no entry.
    std::uint64_t entry_address { 0 };

    friend bool operator==(const FatFoundItem&, const FatFoundItem&) = default;
};

/// A directory still to be read.
struct PendingFatDir {
    std::uint32_t first_cluster { 0 };
    std::string path;
    std::uint32_t depth { 0 }; ///< levels below the scan's root (0 for the root itself)
};

/// The state one scan adds to as it reads directories; owned by the scan.
struct FatScanState {
    std::deque<PendingFatDir> queue;
    std::unordered_set<std::string> seen_keys; ///< "path|first cluster|size" of every item
    std::unordered_set<std::uint32_t> claimed_clusters;
    /// The clusters of every directory queued or read. A directory is read once however many entries lead to it,
    /// so a folder whose first cluster is an ancestor's (a cycle) is not read again one level deeper each time.
    std::unordered_set<std::uint32_t> dir_clusters;
    std::vector<FatFoundItem> items;
};

/// The volume and settings that parse_fat_dir_entries reads with.
struct FatDirContext {
    const FatGeometry& geometry;
    platform::RandomAccessReader& volume;
    const FatTableCache* cache { nullptr };
    /// Deleted entries outside this scope (fat_path_in_scope) are dropped.
    std::optional<std::string_view> scope;
    /// When set, every live and deleted entry's whole chain is claimed, so that the orphan phase reports only
    /// chains no entry reaches; when clear only first clusters are (the claims serve the orphan phase alone).
    bool claim_chains { true };
};

/// Adds what one buffer of directory entries holds to state: deleted entries become items (once per
/// "path|first cluster|size" key), live and deleted subdirectories with a valid first cluster are queued (while
/// the queue holds fewer than 32768, their depth is at most max_fat_dir_depth and no directory with that first
/// cluster was queued before), and entries' clusters are claimed. directory_depth is the buffer's directory's
/// level below the scan's root; volume_offset is where the buffer lies on the volume (its entries' addresses
/// follow from it). Chain walk errors are ignored.
void parse_fat_dir_entries(core::Bytes entries, std::uint64_t volume_offset, std::string_view directory_path,
    std::uint32_t directory_depth, const FatDirContext& context, FatScanState& state);

/// Adds the chain from first_cluster to the claimed clusters; walk errors keep what was claimed.
void claim_chain(const FatDirContext& context, FatScanState& state, std::uint32_t first_cluster);

/// The de-duplication key of an item: "path|first cluster|size".
[[nodiscard]] std::string found_item_key(std::string_view path, std::uint32_t first_cluster, std::uint64_t size);

} // namespace quillmar::fat
