// The deleted-subdirectory tree repair of the exFAT deep scan.
#include "exfat/deleted_subdirs.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/windows_path.h"
#include "exfat/deep_scan_state.h"
#include "exfat/dir_content.h"
#include "exfat/entry_decode.h"
#include "exfat/root_filters.h"
#include "exfat/scope_expansion.h"
#include "exfat/subdir_map.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

namespace {

// Repairs the paths of found items by deducing from cluster numbers which folder held them: a
// folder directly below the root serves as an anchor, and items with higher first clusters are
// taken as its content. scan_exfat_subdirs_deep drives the work on the caller's item list. It
// notes where the folders lie, adds files from the cluster beside a blank root, applies a first
// folder map, moves loose items under anchors, applies a second map and divides an anchor's
// children among its subfolders. Only then are the noted places compared with the new ones, so
// that content follows its moved folder.
constexpr std::uint32_t near_anchor_window = 16;
// Serves two tests: how far after an anchor a folder has to start to count as far, and how wide a
// spread of subfolders has to be before first and last both become ranges.
constexpr std::uint32_t far_folder_distance = 512;
// Both the ceiling of the saturating sum and the open upper end of the last range. 0xFFFFFFFF
// marks the end of a chain in exFAT and is not a data cluster, so excluding it loses nothing.
constexpr std::uint32_t no_cluster_above = std::numeric_limits<std::uint32_t>::max();

// Near the top of the number range the bound stays at the maximum; a wrapped sum would be a small
// number and turn the distance tests around.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    return a > no_cluster_above - b ? no_cluster_above : a + b;
}

// The name and first cluster identify the folder later, when its path may have changed; the path
// is the place it had before the repair.
struct SnapshotFolder {
    std::string upper_name;
    std::uint32_t first_cluster;
    std::string path;
};

struct FolderMove {
    std::string old_path;
    std::string new_path;
};

// A folder or file at a path and cluster; what the range distribution divides a folder's children by.
struct ClusterPath {
    std::uint32_t first_cluster;
    std::string path;
};

// Stable, so entries that share a first cluster keep their order.
void sort_by_cluster(std::vector<ClusterPath>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const ClusterPath& a, const ClusterPath& b) { return a.first_cluster < b.first_cluster; });
}

// Name and first cluster together identify a file; the path is left out because a repair may have
// moved it. This keeps a second repair of the same list from adding the neighbour's files again.
bool holds_same_file(const std::vector<ExfatFoundItem>& items, std::uint32_t first_cluster, std::string_view name)
{
    return std::any_of(items.begin(), items.end(), [&](const ExfatFoundItem& item) {
        return item.first_cluster == first_cluster && core::equals_ascii_insensitive(item.name, name);
    });
}

// The deleted file entries of the cluster beside a blank root become items directly below the root.
void add_root_neighbour_files(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, std::string_view base_path, bool root_blank)
{
    const auto cluster = find_root_neighbour_dir_cluster(geometry, volume, root_blank);
    if (!cluster)
        return;
    const auto data = read_exfat_cluster(geometry, volume, *cluster, exfat_probe_bytes);
    if (!data || buffer_is_all_zero(*data))
        return;
    for (const ExfatEntrySet& set : decode_deleted_entry_sets(*data)) {
        // Folders are left out here, both those marked as such and sets whose content looks like a
        // subdirectory although the mark is missing.
        if (set.name.empty() || !exfat_name_is_plausible(set.name) || set.is_dir
            || entry_set_is_probable_subdir(geometry, volume, set))
            continue;
        // The duplicate test walks the whole list, so it comes after the cheaper size test.
        if (!exfat_size_is_plausible(geometry, set.size) || holds_same_file(items, set.first_cluster, set.name))
            continue;
        auto path = exfat_child_path(base_path, set.name);
        if (!path)
            continue;
        ExfatFoundItem item;
        item.path = std::move(*path);
        item.name = set.name;
        item.size = set.size;
        item.first_cluster = set.first_cluster;
        item.valid_size = set.valid_size;
        item.named = true;
        item.nameless = false;
        item.status = ExfatItemStatus::Del;
        items.push_back(std::move(item));
    }
}

// The bar keeps number and name apart: cluster 12 with "3A" and cluster 123 with "A" would both
// read "123A" without it. Upper case makes the key independent of ASCII case.
std::string entry_key(std::uint32_t first_cluster, std::string_view name)
{
    return std::to_string(first_cluster) + "|" + core::ascii_to_upper(name);
}

// The (first cluster, name) keys of the sets the root directory holds, live or deleted.
std::unordered_set<std::string> root_entry_keys(const ExfatGeometry& geometry, platform::RandomAccessReader& volume)
{
    std::unordered_set<std::string> keys;
    const auto root = read_exfat_dir_data(geometry, volume, geometry.root_cluster);
    if (!root)
        return keys;
    std::size_t p = 0;
    while (p + 32 <= root->size()) {
        const auto decoded = decode_exfat_entry_set(*root, p);
        if (!decoded) {
            // A slot that starts no valid set is passed over by itself, so damaged entries do not
            // hide the sets behind them.
            p += 32;
            continue;
        }
        keys.insert(entry_key(decoded->set.first_cluster, decoded->set.name));
        // Jumps over the whole set, 96 bytes for one of three entries. The minimum of one slot
        // guarantees progress even if the decoder reports nothing consumed.
        p += static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
    }
    return keys;
}

// Root-level items move under the anchor with the highest first cluster below theirs; within window clusters of
// it when a window is given. An item the root directory itself holds stays: the root says where it lies, and moving
// it would nest sibling folders into each other by their clusters.
void reparent_to_nearest_anchor(std::vector<ExfatFoundItem>& items, std::string_view base_path,
    const ExfatNameSet& names, const std::unordered_set<std::string>& in_root, std::optional<std::uint32_t> window)
{
    // Collected once before any path changes, so a folder moved in this call still counts as an
    // anchor for the items after it.
    const auto anchors = collect_anchor_folders(items, base_path, names);
    if (anchors.empty())
        return;
    for (ExfatFoundItem& item : items) {
        // Listed names are the anchors' own level and stay at the root. With an empty list no name
        // is exempt.
        if (!exfat_is_root_child(item, base_path) || (!names.empty() && exfat_name_listed(names, item.name)))
            continue;
        if (in_root.contains(entry_key(item.first_cluster, item.name)))
            continue;
        std::string_view const file_name = core::path_file_name(item.path);
        if (file_name.empty())
            continue;
        const AnchorFolder* best = nullptr;
        for (const AnchorFolder& anchor : anchors) {
            // A folder at the root can be an anchor itself and must not become its own parent.
            if (item.is_dir && exfat_paths_equal(anchor.path, item.path))
                continue;
            // With anchors at 10 and 40, an item at 45 goes to 40. With a window of 16 an item at
            // 70 fits neither, since 40 + 16 is 56; without a window it goes to 40 too. An item
            // before the first anchor stays where it is.
            const bool fits = anchor.first_cluster < item.first_cluster
                && (!window || item.first_cluster <= saturating_add(anchor.first_cluster, *window));
            if (fits && (best == nullptr || anchor.first_cluster > best->first_cluster))
                best = &anchor;
        }
        // The new path is built completely before it replaces the old one, which file_name still
        // points into.
        if (best != nullptr)
            item.path = core::path_join(best->path, file_name);
    }
}

// Folders directly below an anchor, allocated after it, are what the anchor's directory held.
void enter_anchor_children(
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names, SubdirMap& map)
{
    // Relies on the current paths and so has to follow the moves under the anchors. A child
    // allocated before its anchor is not entered.
    for (const AnchorFolder& anchor : collect_anchor_folders(items, base_path, names)) {
        for (const ExfatFoundItem& item : items) {
            if (item.is_dir && item.first_cluster > anchor.first_cluster
                && exfat_path_is_child_of(item.path, anchor.path))
                map.insert(item.first_cluster, item.name, item.path, true);
        }
    }
}

// Folders far after an anchor whose first cluster starts a real directory (not loose residue) are entered below
// the anchor.
void enter_far_folders(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names, SubdirMap& map)
{
    for (const AnchorFolder& anchor : collect_anchor_folders(items, base_path, names)) {
        // Inclusive: for an anchor at 100 a folder at 612 counts and one at 611 does not. The
        // folder's present path is not asked, so one that is far after several anchors is offered
        // to the map for each of them, in ascending anchor order.
        std::uint32_t const bound = saturating_add(anchor.first_cluster, far_folder_distance);
        for (const ExfatFoundItem& item : items) {
            if (!item.is_dir || item.first_cluster < bound || !exfat_cluster_is_valid(geometry, item.first_cluster)
                || !exfat_name_is_plausible(item.name))
                continue;
            // The volume is read only after distance, cluster and name have passed, since this
            // runs for each pair of anchor and folder.
            const auto data = read_exfat_cluster(geometry, volume, item.first_cluster, exfat_probe_bytes);
            if (!data || !exfat_data_starts_like_directory(*data, item.size, geometry.cluster_size))
                continue;
            if (is_entry_residue_cluster(geometry, volume, item.first_cluster, *data))
                continue;
            if (auto path = exfat_child_path(anchor.path, item.name))
                map.insert(item.first_cluster, item.name, std::move(*path), true);
        }
    }
}

// The subfolders of an anchor that split its direct children by first cluster.
std::vector<ClusterPath> anchor_ranges(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const std::vector<ExfatFoundItem>& items, const AnchorFolder& anchor, const SubdirMap& map)
{
    // Looks for ranges in three steps, from the strongest evidence to the weakest: folders of the
    // map, then listed folders matching a map entry, then subfolders whose clusters really start a
    // directory.
    std::unordered_set<std::string> known_keys;
    std::vector<ClusterPath> ranges;
    for (const SubdirMap::Entry& entry : map.entries()) {
        const auto parent = core::path_parent(entry.path);
        if (!parent || !exfat_paths_equal(*parent, anchor.path))
            continue;
        // Noted for files too, so that the fallback below can recognise a listed folder whose map
        // entry is not marked as one.
        known_keys.insert(entry_key(entry.first_cluster, entry.upper_name));
        // Only folders divide the anchor's children: a file taken as a range would swallow the files after it.
        if (entry.is_dir && entry.first_cluster > anchor.first_cluster)
            ranges.push_back(ClusterPath { entry.first_cluster, entry.path });
    }
    if (ranges.empty()) {
        for (const ExfatFoundItem& item : items) {
            if (item.is_dir && item.first_cluster > anchor.first_cluster
                && known_keys.contains(entry_key(item.first_cluster, item.name)))
                ranges.push_back(ClusterPath { item.first_cluster, item.path });
        }
    }
    // Two ranges are enough to divide the children. A single one is kept, but the subfolders below
    // may still replace it.
    if (ranges.size() >= 2)
        return ranges;

    std::vector<ClusterPath> subfolders;
    for (const ExfatFoundItem& item : items) {
        // The path and cluster order are tested before the directory check, which needs the
        // volume.
        if (!item.is_dir || item.first_cluster <= anchor.first_cluster
            || !exfat_path_is_child_of(item.path, anchor.path)
            || !exfat_cluster_is_dir_start(geometry, volume, item.first_cluster, item.size))
            continue;
        const auto data = read_exfat_cluster(geometry, volume, item.first_cluster, exfat_probe_bytes);
        if (data && !is_entry_residue_cluster(geometry, volume, item.first_cluster, *data))
            subfolders.push_back(ClusterPath { item.first_cluster, item.path });
    }
    if (subfolders.size() >= 2) {
        sort_by_cluster(subfolders);
        const ClusterPath& first = subfolders.front();
        const ClusterPath& last = subfolders.back();
        // Subfolders at 100, 300 and 700 span 600 clusters, so 100 and 700 become the ranges, even
        // in place of a single range found earlier. At 100, 200 and 300 the span is too small: an
        // earlier range stays, or 100 becomes the only one.
        if (last.first_cluster - first.first_cluster >= far_folder_distance)
            ranges = { first, last };
        else if (ranges.empty())
            ranges = { first };
    } else if (ranges.empty()) {
        // Holds one subfolder or none here; with none the result stays empty and the caller leaves
        // this anchor's children alone.
        ranges = std::move(subfolders);
    }
    return ranges;
}

// Each direct child of an anchor moves into the subfolder whose cluster range holds its first cluster.
void distribute_by_ranges(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names, const SubdirMap& map)
{
    for (const AnchorFolder& anchor : collect_anchor_folders(items, base_path, names)) {
        auto ranges = anchor_ranges(geometry, volume, items, anchor, map);
        // The upper end of a range is read from the next element, so the order has to be
        // ascending.
        sort_by_cluster(ranges);
        if (ranges.empty())
            continue;
        for (ExfatFoundItem& item : items) {
            if (!exfat_path_is_child_of(item.path, anchor.path))
                continue;
            // A folder that is itself a range stays in place; otherwise its own cluster would put
            // it inside itself. Either its cluster or its path identifies it.
            const bool is_range = item.is_dir && std::any_of(ranges.begin(), ranges.end(), [&](const ClusterPath& r) {
                return r.first_cluster == item.first_cluster || exfat_paths_equal(r.path, item.path);
            });
            if (is_range || anchor.first_cluster >= item.first_cluster)
                continue;
            for (std::size_t k = 0; k < ranges.size(); ++k) {
                // Ranges are half open. With starts at 100 and 700, a file at 350 goes to the
                // first and one at 700 to the second; a file at 50 belongs to neither and stays
                // directly below the anchor.
                std::uint32_t const upper = k + 1 < ranges.size() ? ranges[k + 1].first_cluster : no_cluster_above;
                if (ranges[k].first_cluster > item.first_cluster || item.first_cluster >= upper)
                    continue;
                std::string_view const file_name = core::path_file_name(item.path);
                if (!file_name.empty())
                    item.path = core::path_join(ranges[k].path, file_name);
                break;
            }
        }
    }
}

// Folders of the snapshot that now lie elsewhere take what lies below their old path along; deeper moves first,
// so a moved subfolder's content follows the subfolder rather than its old parent.
void propagate_moves(std::vector<ExfatFoundItem>& items, const std::vector<SnapshotFolder>& snapshot)
{
    std::vector<FolderMove> moves;
    for (const SnapshotFolder& folder : snapshot) {
        // The first item with the same cluster and name stands for the folder. When the repair
        // dropped it, there is no new place and its content is left as it is.
        const auto now = std::find_if(items.begin(), items.end(), [&](const ExfatFoundItem& item) {
            return item.first_cluster == folder.first_cluster
                && core::equals_ascii_insensitive(item.name, folder.upper_name);
        });
        if (now != items.end() && !exfat_paths_equal(now->path, folder.path))
            moves.push_back(FolderMove { folder.path, now->path });
    }
    // Suppose A went to P\A and A\B went to Q\B. With the deeper move first, A\B\f becomes Q\B\f
    // and is no longer below A when A's move is applied; the other way round it would end in
    // P\A\B\f.
    std::stable_sort(moves.begin(), moves.end(), [](const FolderMove& a, const FolderMove& b) {
        return exfat_path_depth(a.old_path) > exfat_path_depth(b.old_path);
    });
    for (const FolderMove& move : moves) {
        for (ExfatFoundItem& item : items) {
            if (auto rebased = exfat_rebased_path(item.path, move.old_path, move.new_path))
                item.path = std::move(*rebased);
        }
    }
}

} // namespace

// Returns anchors in ascending cluster order. Without names all folders at the root qualify; with
// names only the listed ones. If none is listed, the root folder with the lowest cluster stands in
// alone: with WORK at 20 and TEMP at 30 and neither listed, only WORK is returned.
std::vector<AnchorFolder> collect_anchor_folders(
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names)
{
    std::vector<AnchorFolder> named;
    std::vector<AnchorFolder> all;
    for (const ExfatFoundItem& item : items) {
        if (!item.is_dir || !exfat_is_root_child(item, base_path))
            continue;
        all.push_back(AnchorFolder { item.first_cluster, item.path });
        if (names.empty() || exfat_name_listed(names, item.name))
            named.push_back(all.back());
    }
    const auto by_cluster
        = [](const AnchorFolder& a, const AnchorFolder& b) { return a.first_cluster < b.first_cluster; };
    if (!named.empty()) {
        std::stable_sort(named.begin(), named.end(), by_cluster);
        return named;
    }
    std::stable_sort(all.begin(), all.end(), by_cluster);
    if (all.size() > 1)
        all.resize(1);
    return all;
}

// A file smaller than a cluster, with its data at a given cluster, leaves no room for a folder
// starting there, so the folder goes. With clusters of 32768 bytes, a 900-byte file at cluster 77
// removes a folder at 77, while a file of 32768 bytes claims nothing. Claims are collected first
// because the file may stand after the folder in the list.
void drop_folders_claimed_by_small_files(const ExfatGeometry& geometry, std::vector<ExfatFoundItem>& items)
{
    std::unordered_set<std::uint32_t> claimed;
    for (const ExfatFoundItem& item : items) {
        if (!item.is_dir && item.first_cluster > 1 && item.size > 0 && item.size < geometry.cluster_size)
            claimed.insert(item.first_cluster);
    }
    std::erase_if(
        items, [&](const ExfatFoundItem& item) { return item.is_dir && claimed.contains(item.first_cluster); });
}

void scan_exfat_subdirs_deep(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, std::string_view base_path, bool root_blank)
{
    // The snapshot is taken after the lost folder's items are rebased: taken before, the rebase itself would look
    // like a move of each rebased folder, whose descendants no longer lie below its old path.
    rebase_lost_file_paths(items, base_path);
    std::vector<SnapshotFolder> snapshot;
    for (const ExfatFoundItem& item : items) {
        if (item.is_dir)
            snapshot.push_back(SnapshotFolder { core::ascii_to_upper(item.name), item.first_cluster, item.path });
    }
    const ExfatNameSet names = root_neighbour_names(geometry, volume, root_blank);
    // Comes before the claims and the map, so the added files can claim clusters and are moved
    // under anchors like other root items.
    add_root_neighbour_files(geometry, volume, items, base_path, root_blank);
    drop_folders_claimed_by_small_files(geometry, items);

    const SubdirMap first_map = build_subdir_map(geometry, volume, items, base_path, names);
    // New folder items go in before the paths are applied, so the map's paths reach them as well.
    add_subdir_folder_items(geometry, volume, items, first_map);
    apply_subdir_map_paths(items, first_map);

    // A blank root has no entries that could hold items in place, so the set stays empty and the
    // anchors decide alone.
    const std::unordered_set<std::string> in_root
        = root_blank ? std::unordered_set<std::string> {} : root_entry_keys(geometry, volume);
    reparent_to_nearest_anchor(items, base_path, names, in_root, near_anchor_window);
    // The near moves come first because they change the anchors. With no names and folders at 10
    // and 20, the first call puts 20 below 10; a file at 50 then finds 10 as the only anchor
    // instead of landing in 20.
    reparent_to_nearest_anchor(items, base_path, names, in_root, std::nullopt);
    if (!names.empty())
        keep_named_root_children(items, base_path, names);

    // Built anew because the moves above changed the paths, and not const because the two steps
    // below add to it.
    SubdirMap second_map = build_subdir_map(geometry, volume, items, base_path, names);
    enter_anchor_children(items, base_path, names, second_map);
    enter_far_folders(geometry, volume, items, base_path, names, second_map);
    apply_subdir_map_paths(items, second_map);
    add_subdir_folder_items(geometry, volume, items, second_map);

    distribute_by_ranges(geometry, volume, items, base_path, names, second_map);
    // Has to be last: it compares the snapshot with the final places, and a folder moved
    // afterwards would leave its content behind.
    propagate_moves(items, snapshot);
}

} // namespace quillmar::exfat
