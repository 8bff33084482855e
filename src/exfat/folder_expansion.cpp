// Deleted folder expansion of the exFAT deep scan.
#include "exfat/folder_expansion.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/dir_content.h"
#include "exfat/item_room.h"
#include "exfat/root_filters.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

namespace {

constexpr int sweep_limit = 4;
constexpr std::size_t depth_limit = 48;

struct FolderRecord {
    std::string path;
    std::uint32_t first_cluster;
    std::uint64_t size;
};

// A queue and a map that live while one folder's subtree is walked, beside the scan's items and clusters.
struct FolderWalk {
    std::deque<ExfatQueuedDir> queue;
    ExfatDirPaths paths;

    ExfatDirTargets targets(ExfatDeepScanState& state)
    {
        return ExfatDirTargets { state.dir.found, state.dir.dir_cluster_set, queue, paths, nullptr };
    }
};

ExfatDirPassFlags walk_flags(const ExfatDeepScanState& state, std::uint32_t excluded, bool names_only = false)
{
    return ExfatDirPassFlags { state.extended, false, names_only, false, ExfatExclusion { true, excluded } };
}

std::vector<FolderRecord> unwalked_folders(
    const std::vector<ExfatFoundItem>& items, const std::unordered_set<std::uint32_t>& walked)
{
    std::vector<FolderRecord> records;
    for (const ExfatFoundItem& item : items) {
        const bool open_status = item.status == ExfatItemStatus::Del || item.status == ExfatItemStatus::Broken;
        if (item.is_dir && item.first_cluster >= 2 && open_status && !walked.contains(item.first_cluster))
            records.push_back(FolderRecord { item.path, item.first_cluster, item.size });
    }
    return records;
}

void walk_folder(ExfatDeepScanState& state, const FolderRecord& folder, const ExfatNameSet& names, bool root_blank,
    ExfatTimePoint deadline, std::unordered_set<std::uint32_t>& queued)
{
    const ExfatGeometry& geometry = state.geometry;
    if (exfat_path_depth(folder.path) > depth_limit || !exfat_cluster_is_valid(geometry, folder.first_cluster))
        return;
    const auto start = read_exfat_cluster(geometry, state.volume, folder.first_cluster, exfat_probe_bytes);
    if (!start || !exfat_data_starts_like_directory(*start, folder.size, geometry.cluster_size))
        return;
    const auto data = read_exfat_dir_data(geometry, state.volume, folder.first_cluster);
    if (!data || buffer_is_all_zero(*data))
        return;
    FolderWalk walk;
    parse_exfat_dir_entries(*data, folder.path, state.scope_view(), geometry, state.volume, state.bitmap_bytes(),
        walk.targets(state), walk_flags(state, folder.first_cluster));
    if (!decode_deleted_entry_sets(*data).empty() && folder_at_named_root(folder.path, state.base_path, names))
        scan_folder_neighbourhood(state, folder.first_cluster, folder.path, root_blank, deadline);
    while (!walk.queue.empty()) {
        const ExfatQueuedDir next = std::move(walk.queue.front());
        walk.queue.pop_front();
        if (state.has_passed(deadline))
            return;
        if (next.first_cluster == folder.first_cluster || !queued.insert(next.first_cluster).second
            || exfat_path_depth(next.path) > depth_limit
            || !exfat_cluster_is_dir_start(geometry, state.volume, next.first_cluster, geometry.cluster_size))
            continue;
        const auto directory = read_exfat_dir_data(geometry, state.volume, next.first_cluster);
        if (!directory || directory->empty())
            continue;
        parse_exfat_dir_entries(*directory, next.path, state.scope_view(), geometry, state.volume, state.bitmap_bytes(),
            walk.targets(state), walk_flags(state, next.first_cluster));
    }
}

} // namespace

bool folder_at_named_root(std::string_view folder_path, std::string_view base_path, const ExfatNameSet& names)
{
    if (exfat_paths_equal(folder_path, base_path))
        return true;
    if (names.empty() || !exfat_path_is_child_of(folder_path, base_path))
        return false;
    std::string_view const name = core::path_file_name(folder_path);
    return core::is_valid_utf8(name) && exfat_name_listed(names, name);
}

void scan_folder_neighbourhood(ExfatDeepScanState& state, std::uint32_t first_cluster, std::string_view folder_path,
    bool root_blank, ExfatTimePoint deadline)
{
    const ExfatGeometry& geometry = state.geometry;
    const auto neighbour = find_root_neighbour_dir_cluster(geometry, state.volume, root_blank);
    const bool at_root = exfat_paths_equal(folder_path, state.base_path);
    std::unordered_set<std::uint32_t> folder_firsts;
    for (const ExfatFoundItem& item : state.items()) {
        if (item.is_dir && item.first_cluster >= 2)
            folder_firsts.insert(item.first_cluster);
    }
    std::uint64_t const own = first_cluster;
    std::uint64_t const first = own < 2 ? 0 : own - 2;
    std::uint64_t const last = std::min(std::uint64_t { geometry.cluster_count } + 1, own + 16);
    for (std::uint64_t c = first; c <= last; ++c) {
        if (state.has_passed(deadline))
            return;
        if (c == own || (!at_root && neighbour && c == *neighbour) || !exfat_cluster_is_valid(geometry, c))
            continue;
        const auto cluster = static_cast<std::uint32_t>(c);
        if (folder_firsts.contains(cluster))
            continue;
        const auto data = read_exfat_cluster(geometry, state.volume, cluster, exfat_probe_bytes);
        if (!data || !is_entry_residue_cluster(geometry, state.volume, cluster, *data))
            continue;
        state.dir.dir_cluster_set.insert(cluster);
        FolderWalk walk;
        parse_exfat_dir_entries(*data, folder_path, state.scope_view(), geometry, state.volume, state.bitmap_bytes(),
            walk.targets(state), walk_flags(state, cluster, true));
    }
}

void expand_deleted_folders(ExfatDeepScanState& state, bool root_blank, ExfatTimePoint deadline)
{
    const ExfatNameSet names = root_neighbour_names(state.geometry, state.volume, root_blank);
    std::unordered_set<std::uint32_t> walked;
    std::unordered_set<std::uint32_t> queued;
    for (int sweep = 0; sweep < sweep_limit; ++sweep) {
        if (state.has_passed(deadline)) {
            cap_deep_scan_items(state);
            return;
        }
        const auto records = unwalked_folders(state.items(), walked);
        if (records.empty())
            return;
        for (const FolderRecord& folder : records) {
            walked.insert(folder.first_cluster);
            if (!state.has_passed(deadline))
                walk_folder(state, folder, names, root_blank, deadline, queued);
        }
    }
}

} // namespace quillmar::exfat
