// The final selection of the exFAT deep scan.
#include "exfat/final_selection.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/deep_scan_state.h"
#include "exfat/dir_content.h"
#include "exfat/root_filters.h"
#include "index/volume_paths.h"

namespace quillmar::exfat {

namespace {

// Data found without a directory entry that lies where a live file or folder holds its own is that file's data
// again, under a made-up name.
bool lies_in_live_data(const ExfatFoundItem& item, const ExfatItemTestContext& context)
{
    if (item.status != ExfatItemStatus::Lost && item.status != ExfatItemStatus::Coil)
        return false;
    std::uint64_t const clusters = item.no_fat_chain ? exfat_clusters_for(context.geometry, item.size) : 1;
    return context.live.holds_any(ExfatClusterRun { item.first_cluster, clusters });
}

// A file whose data is a directory's: the cluster of a known folder, or one that holds directory entries.
bool holds_directory(const ExfatFoundItem& item, const ExfatSelectionContext& context)
{
    if (context.directory_clusters.contains(item.first_cluster))
        return true;
    const auto data = read_exfat_cluster(context.items.geometry, context.volume, item.first_cluster, exfat_probe_bytes);
    return data && exfat_data_looks_like_directory(*data);
}

std::string upper_path(const ExfatFoundItem& item)
{
    return core::ascii_to_upper(core::to_backslashes(item.path));
}

std::string pair_key(const ExfatFoundItem& item)
{
    return fmt::format("{}|{}|{}", item.is_dir, item.first_cluster, core::ascii_to_upper(item.name));
}

// The clusters some files' data lies in, taking each file as contiguous from its first cluster (exFAT allocates a
// file's clusters in one run where it can), as merged ranges.
class ClusterRanges {
public:
    template <typename Select>
    ClusterRanges(const std::vector<ExfatFoundItem>& items, std::uint64_t cluster_size, Select select)
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        for (const ExfatFoundItem& item : items) {
            if (item.is_dir || item.first_cluster < 2 || !select(item))
                continue;
            std::uint64_t const clusters = std::max<std::uint64_t>((item.size + cluster_size - 1) / cluster_size, 1);
            ranges.emplace_back(item.first_cluster, item.first_cluster + clusters);
        }
        std::sort(ranges.begin(), ranges.end());
        for (const auto& range : ranges) {
            if (!m_ranges.empty() && range.first <= m_ranges.back().second)
                m_ranges.back().second = std::max(m_ranges.back().second, range.second);
            else
                m_ranges.push_back(range);
        }
    }

    [[nodiscard]] bool holds(std::uint32_t cluster) const
    {
        const auto after = std::upper_bound(
            m_ranges.begin(), m_ranges.end(), std::pair<std::uint64_t, std::uint64_t> { cluster, UINT64_MAX });
        return after != m_ranges.begin() && cluster < std::prev(after)->second;
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges; // [first, end)
};

// The names the engine gives what it cannot name: a tag, "_" and the first cluster in at least 8 digits.
bool is_made_up_name(std::string_view name)
{
    for (std::string_view const tag : { "COIL_", "RECOVER_", "BITMAP_", "STREAM_", "Deleted_" }) {
        if (!name.starts_with(tag) || name.size() < tag.size() + 8)
            continue;
        std::string_view const digits = name.substr(tag.size(), 8);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

int reading_rank(const ExfatFoundItem& item)
{
    if (item.named && exfat_name_is_plausible(item.name) && !is_made_up_name(item.name))
        return 0;
    if (item.status == ExfatItemStatus::Lost)
        return 1;
    return item.status == ExfatItemStatus::Coil ? 2 : 3;
}

// A second reading of what the list already holds: the same path, size and cluster again; a broken, lost or coil
// file at a deleted file's path or inside its data; a made-up name inside a lost chain; of several such files
// starting in one cluster, all but the first of the best rank.
void drop_other_readings(std::vector<ExfatFoundItem>& items, std::uint64_t cluster_size)
{
    std::unordered_set<std::string> del_paths;
    std::unordered_map<std::uint32_t, int> best_rank;
    for (const ExfatFoundItem& item : items) {
        if (item.status == ExfatItemStatus::Del) {
            del_paths.insert(upper_path(item));
        } else if (!item.is_dir) {
            auto [slot, inserted] = best_rank.try_emplace(item.first_cluster, reading_rank(item));
            if (!inserted)
                slot->second = std::min(slot->second, reading_rank(item));
        }
    }
    const ClusterRanges deleted_data(
        items, cluster_size, [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Del; });
    const ClusterRanges chained_data(
        items, cluster_size, [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Lost; });
    std::unordered_set<std::string> identities;
    std::unordered_set<std::uint32_t> read_clusters;
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        std::string const path = upper_path(item);
        if (!identities.insert(fmt::format("{}|{}|{}|{}", path, item.first_cluster, item.size, item.is_dir)).second)
            return true;
        if (item.status == ExfatItemStatus::Del || item.is_dir)
            return false;
        if (del_paths.contains(path) || deleted_data.holds(item.first_cluster))
            return true;
        // Inferred or stream data inside a FAT chain that a lost item already covers.
        if (item.status != ExfatItemStatus::Lost && reading_rank(item) > 0 && chained_data.holds(item.first_cluster))
            return true;
        return reading_rank(item) != best_rank.at(item.first_cluster)
            || !read_clusters.insert(item.first_cluster).second;
    });
}

// An item directly below the root that is also found deeper is a copy the raw passes placed at the root.
void drop_root_copies(std::vector<ExfatFoundItem>& items, std::string_view base_path)
{
    std::unordered_set<std::string> deeper;
    for (const ExfatFoundItem& item : items) {
        if (!exfat_is_root_child(item, base_path))
            deeper.insert(pair_key(item));
    }
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        return exfat_is_root_child(item, base_path) && deeper.contains(pair_key(item));
    });
}

// A set seen whole by one pass and cut short by another (a raw chunk that ends inside its name entries): the cut
// name is the start of the whole one, for the same data.
void drop_cut_names(std::vector<ExfatFoundItem>& items)
{
    const auto data_key = [](const ExfatFoundItem& item) { return std::pair { item.first_cluster, item.size }; };
    const auto is_deleted_file
        = [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Del && !item.is_dir; };
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::string>> names_by_data;
    for (const ExfatFoundItem& item : items) {
        if (is_deleted_file(item))
            names_by_data[data_key(item)].push_back(core::ascii_to_upper(item.name));
    }
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        if (!is_deleted_file(item))
            return false;
        std::string const name = core::ascii_to_upper(item.name);
        const auto& names = names_by_data.at(data_key(item));
        return std::any_of(names.begin(), names.end(),
            [&](const std::string& other) { return other.size() > name.size() && other.starts_with(name); });
    });
}

} // namespace

bool exfat_item_is_selectable(const ExfatFoundItem& item, const ExfatItemTestContext& context)
{
    if (item.status == ExfatItemStatus::Del) {
        return exfat_item_plausible(context.geometry, item)
            && !exfat_is_former_set(context.live_sets, item.first_cluster, item.size, item.is_dir);
    }
    return exfat_item_extent_plausible(context.geometry, item) && !lies_in_live_data(item, context);
}

void select_final_exfat_items(std::vector<ExfatFoundItem>& items, const ExfatSelectionContext& context)
{
    std::erase_if(items, [&](const ExfatFoundItem& item) { return !exfat_item_is_selectable(item, context.items); });
    std::erase_if(items, [&](const ExfatFoundItem& item) { return !item.is_dir && holds_directory(item, context); });
    for (ExfatFoundItem& item : items)
        item.path = index::map_lost_files_path(item.path, context.base_path);
    drop_other_readings(items, context.items.geometry.cluster_size);
    drop_root_copies(items, context.base_path);
    drop_cut_names(items);
    cap_exfat_items(items);
}

} // namespace quillmar::exfat
