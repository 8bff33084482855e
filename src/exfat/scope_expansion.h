// The scope folder of a folder scan found on disk, even when it or one of its ancestors was deleted, and its
// subtree walked breadth-first from there; and the move of items out of the lost folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exfat/deep_scan_state.h"
#include "exfat/entries.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// A folder's first cluster and its path.
struct LocatedDir {
    std::uint32_t first_cluster { 0 };
    std::string path;

    bool operator==(const LocatedDir&) const = default;
};

/// The scope folder: an item at that path (ASCII case and trailing separators ignored); else the folder's deleted
/// entry in its located parent or in the clusters around it; for a folder below the root, its deleted entry in the
/// root's first cluster; else a deleted entry of that name in the clusters after the root (up to cluster 4096).
/// None for a root. Reads one cluster per probe; a scope n levels deep nests n searches.
[[nodiscard]] std::optional<LocatedDir> locate_scope_dir_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::string_view base_path, std::string_view scope_path,
    const std::vector<ExfatFoundItem>& items);

/// The first deleted entry set of the directory's first cluster named name (ASCII case ignored) with a valid first
/// cluster, at parent_path joined with the name as stored.
[[nodiscard]] std::optional<LocatedDir> find_named_dir_in_dir(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t dir_cluster, std::string_view parent_path,
    std::string_view name);

/// The first deleted entry set named name in the directories that start in clusters first..last (a File entry
/// first), at result_path.
[[nodiscard]] std::optional<LocatedDir> search_clusters_for_named_dir(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint64_t first, std::uint64_t last, std::string_view name,
    std::string_view result_path);

/// Items below base_path\Lost Files move below base_path; then every path is rebuilt with map_lost_files_path.
void rebase_lost_file_paths(std::vector<ExfatFoundItem>& items, std::string_view base_path);

/// The last phase's expansion: locates the scope folder and walks at most 48 directories of its subtree (first
/// clusters only), adding deleted files and every plausible folder, until the final deadline or 5000 items.
void expand_scope_subtree(ExfatDeepScanState& state);

} // namespace quillmar::exfat
