// Scope folder location, the scope's subtree expansion and the move out of the lost folder.
#include "exfat/scope_expansion.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/dir_content.h"
#include "exfat/entry_decode.h"
#include "exfat/free_cluster_search.h"
#include "exfat/item_room.h"
#include "exfat/tree_paths.h"
#include "index/volume_paths.h"

namespace quillmar::exfat {

namespace {

// Finds the folder a scan is limited to and lists what its directory clusters still hold. The
// search tries the known items first, then the parent folder, found by the same search one level
// up, then the clusters around that parent, and last a window near the root. From the located
// cluster a queue drives a breadth-first walk that decodes each directory, adds the accepted
// entries to the scan state and queues the subfolders. Moving items out of the lost folder is a
// separate step that works on paths alone and reads nothing from the volume.
constexpr std::uint64_t probe_bytes = 4096;
// Distances from the located parent's cluster: a parent at 100 has clusters 84 to 2148 searched,
// cut off at the volume's last cluster.
constexpr std::uint64_t parent_window_before = 16;
constexpr std::uint64_t parent_window_after = 2048;
constexpr std::uint64_t root_window_before = 16;
// Unlike the other window limits, this is an absolute cluster number and not a distance. With the
// root at 20 the search covers 4 to 4096.
constexpr std::uint64_t root_window_end = 4096;
constexpr std::size_t expansion_directory_limit = 48;
constexpr std::size_t expansion_depth_limit = 48;
constexpr std::size_t expansion_item_limit = 4999;

std::string normalised(std::string_view path)
{
    std::string text = core::utf8_lossy(path);
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return core::ascii_to_upper(text);
}

std::uint64_t last_valid_cluster(const ExfatGeometry& geometry)
{
    // The first data cluster has number 2, so a volume of 1000 clusters ends at 1001. The sum is
    // taken in 64 bits so that it cannot wrap.
    return std::uint64_t { geometry.cluster_count } + 1;
}

bool names_match(const ExfatEntrySet& set, std::string_view name, const ExfatGeometry& geometry)
{
    // Requiring a valid first cluster lets the search go on past an entry that has the right name
    // but leads to no data, to a later one that does.
    return core::equals_ascii_insensitive(set.name, name) && exfat_cluster_is_valid(geometry, set.first_cluster);
}

// The deleted or stale sets of a directory buffer, decoded from its start.
std::vector<ExfatEntrySet> decode_all_sets(core::Bytes buffer)
{
    std::vector<ExfatEntrySet> sets;
    std::size_t p = 0;
    // A directory entry takes 32 bytes. Where no set decodes, the loop moves on by one entry, so
    // damaged bytes cost only themselves and the sets after them are still found.
    while (p + 32 <= buffer.size()) {
        auto decoded = decode_exfat_entry_set(buffer, p);
        if (!decoded) {
            p += 32;
            continue;
        }
        // A decoded set is skipped as a whole, for example 96 bytes for three entries. The minimum
        // of 32 guarantees progress, without which a set reporting 0 would loop forever.
        p += static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
        sets.push_back(std::move(decoded->set));
    }
    return sets;
}

bool is_listable_folder(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatEntrySet& set, bool probable_subdir)
{
    // The caller's earlier finding spares a second look at the disk; the directory start is tested
    // only when the entry was not already judged a probable subdirectory.
    return exfat_cluster_is_valid(geometry, set.first_cluster)
        && (probable_subdir || exfat_cluster_is_dir_start(geometry, volume, set.first_cluster, set.size));
}

bool is_listable_file(const ExfatGeometry& geometry, const ExfatEntrySet& set)
{
    return !set.is_live() && exfat_cluster_is_valid(geometry, set.first_cluster)
        && exfat_size_is_plausible(geometry, set.size);
}

} // namespace

std::optional<LocatedDir> locate_scope_dir_cluster(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::string_view base_path, std::string_view scope_path, const std::vector<ExfatFoundItem>& items)
{
    // The item list is tried first because a match there needs no read at all.
    std::string const wanted = normalised(scope_path);
    for (const ExfatFoundItem& item : items) {
        if (exfat_cluster_is_valid(geometry, item.first_cluster) && normalised(item.path) == wanted)
            return LocatedDir { item.first_cluster, std::string(scope_path) };
    }
    std::string_view const name = core::path_file_name(scope_path);
    if (name.empty())
        return std::nullopt;
    const auto parent = core::path_parent(scope_path);
    std::uint64_t const last = last_valid_cluster(geometry);
    if (parent && !core::path_components(*parent).empty()) {
        // The parent is located by the same steps, one component shorter, until an item matches or
        // the path has no parent with components left. A parent that cannot be found does not end
        // the search; the steps near the root still follow.
        if (const auto located = locate_scope_dir_cluster(geometry, volume, base_path, *parent, items)) {
            if (auto found = find_named_dir_in_dir(geometry, volume, located->first_cluster, located->path, name))
                return found;
            std::uint64_t const g = located->first_cluster;
            std::uint64_t const first = g < parent_window_before ? 0 : g - parent_window_before;
            // The parent's own cluster may no longer hold the entry, so other directories nearby
            // are searched. A hit there proves only the name, which is why the result takes
            // scope_path and not a path built from the directory it was found in.
            if (auto found = search_clusters_for_named_dir(
                    geometry, volume, first, std::min(last, g + parent_window_after), name, scope_path))
                return found;
        }
    }
    if (parent && exfat_paths_equal(*parent, base_path) && geometry.root_cluster >= 2) {
        if (auto found = find_named_dir_in_dir(geometry, volume, geometry.root_cluster, base_path, name))
            return found;
    }
    std::uint64_t const root = geometry.root_cluster;
    std::uint64_t const first = std::max<std::uint64_t>(2, root < root_window_before ? 0 : root - root_window_before);
    // The last resort goes by the name alone: the first directory in the window that holds a
    // matching entry decides, whatever its parent was.
    return search_clusters_for_named_dir(geometry, volume, first, std::min(last, root_window_end), name, scope_path);
}

std::optional<LocatedDir> find_named_dir_in_dir(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t dir_cluster, std::string_view parent_path, std::string_view name)
{
    for (const ExfatEntrySet& set : decode_deleted_entry_sets(read_cluster_whole(geometry, volume, dir_cluster))) {
        if (!names_match(set, name, geometry))
            continue;
        // A match whose name cannot form a path component is passed over, and the next set is
        // tried.
        if (auto path = exfat_child_path(parent_path, set.name))
            return LocatedDir { set.first_cluster, std::move(*path) };
    }
    return std::nullopt;
}

std::optional<LocatedDir> search_clusters_for_named_dir(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint64_t first, std::uint64_t last, std::string_view name,
    std::string_view result_path)
{
    for (std::uint64_t c = first; c <= last; ++c) {
        if (!exfat_cluster_is_valid(geometry, c))
            continue;
        const auto cluster = static_cast<std::uint32_t>(c);
        // A short probe decides whether the cluster begins like a directory, so the larger read
        // and the decoding are spent only on likely ones.
        const auto probe = read_exfat_cluster(geometry, volume, cluster, probe_bytes);
        if (!probe || probe->size() < 32 || !exfat_starts_with_file_entry(*probe))
            continue;
        for (const ExfatEntrySet& set : decode_deleted_entry_sets(read_dir_at_cluster(geometry, volume, cluster))) {
            if (names_match(set, name, geometry))
                return LocatedDir { set.first_cluster, std::string(result_path) };
        }
    }
    return std::nullopt;
}

void rebase_lost_file_paths(std::vector<ExfatFoundItem>& items, std::string_view base_path)
{
    std::string const lost = core::path_join(base_path, "Lost Files");
    for (ExfatFoundItem& item : items) {
        if (auto rebased = exfat_rebased_path(item.path, lost, base_path))
            item.path = std::move(*rebased);
        // This runs on the path as already moved, and also for items that were not below the lost
        // folder. The order matters, since the move above looks for the original prefix.
        item.path = index::map_lost_files_path(item.path, base_path);
    }
}

void expand_scope_subtree(ExfatDeepScanState& state)
{
    const ExfatGeometry& geometry = state.geometry;
    const auto located = locate_scope_dir_cluster(geometry, state.volume, state.base_path, state.scope, state.items());
    if (!located) {
        state.report(0.98, "Scope directory cluster not located");
        return;
    }
    state.report(0.89, fmt::format("Scope directory cluster {} → {}", located->first_cluster, located->path));
    state.dir.dir_cluster_set.insert(located->first_cluster);
    std::deque<ExfatQueuedDir> queue { ExfatQueuedDir { located->first_cluster, located->path } };
    // Filled when a folder is queued, so a cluster that two entries point to is walked once, under
    // the path met first. The start folder is entered at once, which keeps a loop in damaged data
    // from leading back to it.
    std::unordered_set<std::uint32_t> queued { located->first_cluster };
    std::unordered_set<std::uint32_t> visited;
    std::size_t taken = 0;
    ExfatItemLimit limit(expansion_item_limit);
    while (!queue.empty()) {
        if (state.has_passed(state.deadlines.final_deadline) || limit.exceeded(state)
            || taken >= expansion_directory_limit)
            break;
        const ExfatQueuedDir next = std::move(queue.front());
        queue.pop_front();
        // Counts every folder taken from the queue, including one then skipped for its depth, so
        // the directory limit bounds the loop itself.
        ++taken;
        if (!visited.insert(next.first_cluster).second || exfat_path_depth(next.path) > expansion_depth_limit)
            continue;
        const auto buffer = read_cluster_whole(geometry, state.volume, next.first_cluster);
        for (ExfatEntrySet set : decode_all_sets(buffer)) {
            // Live files are dropped here but live folders stay, because deleted files can still
            // lie below them.
            if (set.name.empty() || !exfat_name_is_plausible(set.name) || (set.is_live() && !set.is_dir))
                continue;
            const bool probable_subdir = entry_set_is_probable_subdir(geometry, state.volume, set);
            // Must come before the test below, which picks the folder or the file rules by this
            // flag. The set is also handed on with the corrected flag when it is added.
            set.is_dir = set.is_dir || probable_subdir;
            if (set.is_dir ? !is_listable_folder(geometry, state.volume, set, probable_subdir)
                           : !is_listable_file(geometry, set))
                continue;
            auto path = exfat_child_path(next.path, set.name);
            if (!path || !exfat_name_in_scope(*path, state.scope))
                continue;
            add_exfat_item(set, next.path, state.scope_view(), ExfatItemStatus::Del, state.dir.found, nullptr, false,
                ExfatExclusion { true, next.first_cluster });
            // The set's own directory is left out first, as an entry can point back to the cluster
            // that holds it. The insert comes last, so files never enter queued. The path is moved
            // from only here, after its last other use.
            if (set.is_dir && set.first_cluster != next.first_cluster && queued.insert(set.first_cluster).second)
                queue.push_back(ExfatQueuedDir { set.first_cluster, std::move(*path) });
        }
    }
    state.report(0.98, fmt::format("Scope listing expanded to {} items", state.items().size()));
}

} // namespace quillmar::exfat
