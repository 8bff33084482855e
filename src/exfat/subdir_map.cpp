// The deleted-subdirectory map: filling it from folders' directory data and applying it to the item list.
#include "exfat/subdir_map.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/deep_scan_state.h"
#include "exfat/dir_content.h"
#include "exfat/free_cluster_search.h"
#include "exfat/root_filters.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

namespace {

// Collects from the directory clusters of listed folders which entries once lived in them, then
// uses that knowledge on the item list. Building the map visits the folders and hands their data,
// or residue found near a blank one, to a common registering step that fills the map. Two further
// steps read the finished map: one appends folders the list lacks, the other corrects item paths.
// All of them meet in a key of cluster number and upper-cased name, such as 5|PHOTOS, so an entry
// is recognised whatever the ASCII case of its name.
std::string key_of(std::uint32_t first_cluster, std::string_view name)
{
    return fmt::format("{}|{}", first_cluster, core::ascii_to_upper(name));
}

struct GatheredFolder {
    std::string path;
    std::uint32_t first_cluster;
    std::uint64_t size;
};

// A root-level folder whose (valid) name the non-empty name set does not list.
bool is_unlisted_root_folder(std::string_view path, std::string_view base_path, const ExfatNameSet& names)
{
    // An empty name set means that nothing is known about the root, so no folder is rejected.
    // Deeper folders are not judged either, since the names describe the root level only.
    if (names.empty() || !exfat_path_is_child_of(path, base_path))
        return false;
    std::string_view const name = core::path_file_name(path);
    return core::is_valid_utf8(name) && !exfat_name_listed(names, name);
}

// Residue around a blank root-level folder's first cluster that belongs to the folder (first clusters above it).
void probe_folder_window(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const GatheredFolder& folder, SubdirMap& map)
{
    std::uint64_t const own = folder.first_cluster;
    std::uint64_t const first = own < 2 ? 0 : own - 2;
    // A folder at cluster 100 has 98 to 116 searched, without 100 itself, which the caller has
    // already read.
    std::uint64_t const last = std::min(std::uint64_t { geometry.cluster_count } + 1, own + 16);
    for (std::uint64_t c = first; c <= last; ++c) {
        if (c == own || !exfat_cluster_is_valid(geometry, c))
            continue;
        const auto cluster = static_cast<std::uint32_t>(c);
        const auto data = read_exfat_cluster(geometry, volume, cluster, exfat_probe_bytes);
        // The folder's own cluster serves as the bound, so residue counts only where it points to
        // clusters after the folder.
        if (data && is_entry_residue_cluster(geometry, volume, cluster, *data))
            register_subdirs_in_cluster(*data, folder.path, folder.first_cluster, map);
    }
}

} // namespace

void SubdirMap::insert(std::uint32_t first_cluster, std::string_view name, std::string path, bool is_dir)
{
    // The index stores the position the new entry will get, so the entry must be appended right
    // after a successful insert. Entries are never removed, which keeps the stored positions
    // correct.
    auto [slot, inserted] = m_index.try_emplace(key_of(first_cluster, name), m_entries.size());
    if (inserted) {
        m_entries.push_back(Entry { first_cluster, core::ascii_to_upper(name), std::move(path), is_dir });
        return;
    }
    Entry& entry = m_entries[slot->second];
    entry.is_dir = entry.is_dir || is_dir;
    // Only the path is replaced; the entry keeps its place in the order. Strictly deeper is
    // required, so with offers of depth 3, 5 and 5 the second one stays.
    if (exfat_path_depth(path) > exfat_path_depth(entry.path))
        entry.path = std::move(path);
}

const std::string* SubdirMap::find(std::uint32_t first_cluster, std::string_view name) const
{
    const auto slot = m_index.find(key_of(first_cluster, name));
    // The pointer leads into the entry vector, so it holds only until the next insert, which may
    // move the entries or replace the path.
    return slot == m_index.end() ? nullptr : &m_entries[slot->second].path;
}

void register_subdirs_in_cluster(core::Bytes buffer, std::string_view parent_path, std::uint32_t bound, SubdirMap& map)
{
    // Clusters 0 and 1 hold no data, so even a bound of 0 admits entries only from cluster 2 up.
    std::uint32_t const floor = std::max<std::uint32_t>(bound, 1);
    for (const ExfatEntrySet& set : decode_deleted_entry_sets(buffer)) {
        if (set.name.empty() || !exfat_name_is_plausible(set.name) || set.first_cluster <= floor)
            continue;
        if (auto path = exfat_child_path(parent_path, set.name))
            map.insert(set.first_cluster, set.name, std::move(*path), set.is_dir);
    }
}

SubdirMap build_subdir_map(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names)
{
    std::vector<GatheredFolder> folders;
    for (const ExfatFoundItem& item : items) {
        if (item.is_dir && item.first_cluster > 1)
            folders.push_back(GatheredFolder { item.path, item.first_cluster, item.size });
    }
    // Depth decides the order in which the map is filled, and with it the order of the folders
    // added later. The stable sort keeps folders of equal depth in list order, so the first of
    // equally deep offers is the same on each run.
    std::stable_sort(folders.begin(), folders.end(), [](const GatheredFolder& a, const GatheredFolder& b) {
        return exfat_path_depth(a.path) > exfat_path_depth(b.path);
    });

    SubdirMap map;
    for (const GatheredFolder& folder : folders) {
        if (is_unlisted_root_folder(folder.path, base_path, names))
            continue;
        // The listed cluster may have been reused for other data, so it must still look like the
        // start of a directory before its content is believed.
        if (!exfat_cluster_is_dir_start(geometry, volume, folder.first_cluster, folder.size))
            continue;
        const auto data = read_dir_at_cluster(geometry, volume, folder.first_cluster);
        const bool has_data = !buffer_is_all_zero(data);
        const bool has_sets = has_data && !decode_deleted_entry_sets(data).empty();
        // Data from the folder's own directory may name any cluster from 2 up, hence the bound of
        // 1.
        if (has_sets)
            register_subdirs_in_cluster(data, folder.path, 1, map);
        // The search around the folder needs a non-empty name set. As unlisted root folders were
        // skipped above, a folder that gets here at root level with a valid name is one the set
        // confirms.
        const bool probe = !has_sets && !names.empty() && exfat_path_is_child_of(folder.path, base_path)
            && core::is_valid_utf8(core::path_file_name(folder.path));
        if (probe)
            probe_folder_window(geometry, volume, folder, map);
    }
    return map;
}

void add_subdir_folder_items(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, const SubdirMap& map)
{
    for (const SubdirMap::Entry& entry : map.entries()) {
        if (entry.first_cluster < 2 || entry.upper_name.empty() || !exfat_name_is_plausible(entry.upper_name))
            continue;
        // The list grows inside the loop, so this search also sees the folders appended for
        // earlier entries.
        const bool listed = std::any_of(items.begin(), items.end(), [&](const ExfatFoundItem& item) {
            return item.is_dir && item.first_cluster == entry.first_cluster
                && core::equals_ascii_insensitive(item.name, entry.upper_name);
        });
        // The disk is read only for entries not yet listed. The entry's own is_dir flag is not
        // asked; what the cluster holds decides.
        if (listed || !exfat_cluster_is_dir_start(geometry, volume, entry.first_cluster, geometry.cluster_size))
            continue;
        ExfatFoundItem folder;
        folder.path = entry.path;
        folder.name = entry.upper_name;
        // The map keeps no size, so one cluster stands in for it.
        folder.size = geometry.cluster_size;
        folder.first_cluster = entry.first_cluster;
        folder.named = true;
        folder.nameless = false;
        folder.is_dir = true;
        folder.status = ExfatItemStatus::Del;
        items.push_back(std::move(folder));
    }
}

void apply_subdir_map_paths(std::vector<ExfatFoundItem>& items, const SubdirMap& map)
{
    for (ExfatFoundItem& item : items) {
        const std::string* known = map.find(item.first_cluster, item.name);
        if (known == nullptr || exfat_paths_equal(*known, item.path) || !exfat_path_is_plausible(*known))
            continue;
        // A plausible path gives way only to a shallower one: an item at depth 5 moves to a known
        // path of depth 4, but not to one of depth 5 or 6. An implausible path is replaced
        // whatever the depth.
        if (exfat_path_is_plausible(item.path) && exfat_path_depth(*known) >= exfat_path_depth(item.path))
            continue;
        item.path = *known;
    }
}

} // namespace quillmar::exfat
