// The root-neighbour directory cluster and its names.
#include "exfat/root_neighbour.h"

#include <algorithm>

#include "core/windows_path.h"
#include "exfat/deep_scan_state.h"
#include "exfat/dir_content.h"
#include "exfat/entries.h"

namespace quillmar::exfat {

// Looks through the clusters around a blank root for a leftover directory and gathers the names
// that its deleted entries hold. The first function narrows the candidates test by test, moving on
// to the next cluster at the first failure. The second reads the chosen cluster again and turns
// its sets into a name set. No state is kept between calls, and a root that is not blank ends the
// search before any cluster is read.
std::optional<std::uint32_t> find_root_neighbour_dir_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, bool root_blank)
{
    if (!root_blank)
        return std::nullopt;
    std::uint64_t const root = geometry.root_cluster;
    std::uint64_t const first = root < 2 ? 0 : root - 2;
    // Cluster numbers start at 2, so the highest valid one is cluster_count + 1. On a large volume
    // with the root at 5, the window runs from 3 to 21.
    std::uint64_t const last = std::min(std::uint64_t { geometry.cluster_count } + 1, root + 16);
    std::optional<std::uint32_t> best;
    std::size_t best_sets = 0;
    for (std::uint64_t c = first; c <= last; ++c) {
        if (c == root || !exfat_cluster_is_valid(geometry, c))
            continue;
        const auto cluster = static_cast<std::uint32_t>(c);
        const auto data = read_exfat_cluster(geometry, volume, cluster, exfat_probe_bytes);
        if (!data || buffer_is_all_zero(*data))
            continue;
        // Unlike the loose-residue test, a cluster that begins with a File entry is welcome here.
        if (!is_entry_like_cluster(geometry, volume, cluster, *data))
            continue;
        const auto sets = decode_deleted_entry_sets(*data);
        if (sets.size() < 2)
            continue;
        const bool holds_folder = std::any_of(sets.begin(), sets.end(), [&](const ExfatEntrySet& set) {
            return set.is_dir || entry_set_is_probable_subdir(geometry, volume, set);
        });
        if (!holds_folder)
            continue;
        if (!best || sets.size() > best_sets) {
            best = cluster;
            best_sets = sets.size();
        }
    }
    return best;
}

ExfatNameSet root_neighbour_names(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, bool root_blank)
{
    ExfatNameSet names;
    const auto cluster = find_root_neighbour_dir_cluster(geometry, volume, root_blank);
    if (!cluster)
        return names;
    const auto data = read_exfat_cluster(geometry, volume, *cluster, exfat_probe_bytes);
    // An empty set turns the name filter in build_subdir_map off; it does not make every folder
    // unlisted.
    if (!data || buffer_is_all_zero(*data))
        return names;
    for (const ExfatEntrySet& set : decode_deleted_entry_sets(*data)) {
        if (!set.name.empty() && exfat_name_is_plausible(set.name))
            names.insert(core::ascii_to_upper(set.name));
    }
    return names;
}

} // namespace quillmar::exfat
