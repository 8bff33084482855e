// Lost FAT chains and the free-space cross-check of the exFAT deep scan.
#include "exfat/lost_chains.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/item_room.h"

namespace quillmar::exfat {

namespace {

// Looks through the cluster heap twice for data no known item holds. scan_lost_chains goes by the
// FAT and takes single clusters with data as well as linked chains; crosscheck_exfat_bitmap takes
// clusters the bitmap marks free whose FAT value still links onward. Both pass over clusters that
// are live or in dir_cluster_set, and both put the clusters of each new item into that set, so
// what is found first keeps its clusters.
constexpr std::uint32_t chain_walk_limit = 65536;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFF;
// One below 0xFFFFFFF7, the exFAT mark for a bad cluster; nothing above it is a link.
constexpr std::uint32_t last_linking_value = 0xFFFFFFF6;
constexpr std::size_t lost_item_limit = 16383;
constexpr std::size_t crosscheck_item_limit = 32767;

ExfatFoundItem lost_item(std::string path, std::string name, std::uint32_t first_cluster, std::uint64_t size)
{
    ExfatFoundItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.size = size;
    item.first_cluster = first_cluster;
    // The name is made from a cluster number rather than found on the volume, and these two flags
    // say so.
    item.named = false;
    item.nameless = true;
    item.status = ExfatItemStatus::Lost;
    return item;
}

// Appends the lost item of a chain under its key unless the scope refuses it or the key is known; false then.
bool add_chain_item(
    ExfatDeepScanState& state, std::string_view prefix, std::string_view tag, const std::vector<std::uint32_t>& chain)
{
    // The chain must not be empty; both callers test that first.
    std::uint32_t const first = chain.front();
    // Only whole clusters are known, not where the data ends: three clusters of 4096 bytes give
    // 12288.
    std::uint64_t const size = chain.size() * state.geometry.cluster_size;
    std::string name = fmt::format("{}_{:08}.dat", prefix, first);
    std::string path = core::path_join(state.base_path, name);
    if (!exfat_name_in_scope(path, state.scope))
        return false;
    // Comes after the scope test, so a refused item leaves no key behind.
    if (!state.dir.found.keys.insert(fmt::format("{}|{}|{}|{}", path, first, size, tag)).second)
        return false;
    // Claims the whole chain, not just its start: once 20, 30, 40 is taken at cluster 20, the pass
    // skips 30 and 40 when it reaches them.
    state.dir.dir_cluster_set.insert(chain.begin(), chain.end());
    state.items().push_back(lost_item(std::move(path), std::move(name), first, size));
    return true;
}

} // namespace

void add_lost_cluster_item(const ExfatGeometry& geometry, std::string_view base_path,
    std::optional<std::string_view> scope, std::uint32_t cluster, ExfatFoundItems& found,
    std::unordered_set<std::uint32_t>& dir_cluster_set)
{
    std::string name = fmt::format("RECOVER_{:08}.dat", cluster);
    std::string path = core::path_join(base_path, name);
    if (scope && !exfat_name_in_scope(path, *scope))
        return;
    // The key has the same form as add_chain_item's for the tag "lost", so a one-cluster chain and
    // a single cluster at the same place count as one item.
    if (!found.keys.insert(fmt::format("{}|{}|{}|lost", path, cluster, geometry.cluster_size)).second)
        return;
    dir_cluster_set.insert(cluster);
    found.items.push_back(lost_item(std::move(path), std::move(name), cluster, geometry.cluster_size));
}

void scan_lost_chains(ExfatDeepScanState& state, ExfatTimePoint deadline)
{
    const ExfatGeometry& geometry = state.geometry;
    const ExfatLiveClusters live = state.live_clusters();
    // Reads the set through the state, so clusters claimed earlier in this same pass are known
    // too.
    const auto is_known
        = [&](std::uint32_t cluster) { return state.dir.dir_cluster_set.contains(cluster) || live.holds(cluster); };
    std::unordered_set<std::uint32_t> chain_starts;
    // Lost items come only from this pass and the cross-check after it, so one count kept up to date equals
    // counting the list after every chain.
    auto lost = static_cast<std::size_t>(std::count_if(state.items().begin(), state.items().end(),
        [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Lost; }));
    // Heap clusters are numbered from 2, hence the + 1. The 64-bit counter can step past the last
    // one without wrapping.
    std::uint64_t const last = std::uint64_t { geometry.cluster_count } + 1;
    for (std::uint64_t c = 2; c <= last; ++c) {
        if (state.has_passed(deadline)) {
            state.report(0.82, "Lost file chain search timeout");
            return;
        }
        if (c >= 256 && c % 256 == 0) {
            // The share is capped at 0.98, so progress stays at or below 0.8184, short of the 0.82
            // reported on a timeout.
            state.report(0.74 + 0.08 * std::min(cluster_walk_share(geometry, c), 0.98),
                fmt::format("Analyzing file chains... found {} items", state.items().size()));
        }
        const auto cluster = static_cast<std::uint32_t>(c);
        if (is_known(cluster))
            continue;
        const auto value = read_exfat_fat_entry(geometry, state.volume, cluster);
        // An unreadable FAT value costs only this cluster, whereas a failed read of cluster data
        // below ends the pass.
        if (!value)
            continue;
        // These values lead to no further cluster, so the cluster can only stand alone, and only
        // if it holds data.
        if (*value == 0 || *value == 1 || *value == end_of_chain) {
            const auto has_data = exfat_cluster_has_data(geometry, state.volume, cluster);
            if (!has_data)
                return;
            if (*has_data) {
                // add_lost_cluster_item does not say whether it added anything, so the growth of
                // the list tells.
                std::size_t const before = state.items().size();
                add_lost_cluster_item(
                    geometry, state.base_path, state.scope_view(), cluster, state.dir.found, state.dir.dir_cluster_set);
                lost += state.items().size() - before;
            }
            continue;
        }
        if (*value >= exfat_fat_bad_cluster || !chain_starts.insert(cluster).second)
            continue;
        const auto chain = follow_exfat_chain(geometry, state.volume, cluster, chain_walk_limit);
        if (!chain)
            return;
        // One known cluster anywhere rejects the whole chain here, while the cross-check keeps the
        // part before the first live cluster.
        if (chain->empty() || std::any_of(chain->begin(), chain->end(), is_known))
            continue;
        if (add_chain_item(state, "RECOVER", "lost", *chain))
            ++lost;
        if (lost > lost_item_limit)
            return;
    }
}

core::Result<void> crosscheck_exfat_bitmap(ExfatDeepScanState& state, core::Bytes bitmap, ExfatTimePoint deadline)
{
    const ExfatGeometry& geometry = state.geometry;
    const ExfatLiveClusters live = state.live_clusters();
    ExfatItemLimit limit(crosscheck_item_limit);
    std::uint64_t const last = std::uint64_t { geometry.cluster_count } + 1;
    for (std::uint64_t c = 2; c <= last; ++c) {
        // Running out of time counts as success, and the items found so far stay.
        if (state.has_passed(deadline))
            return {};
        const auto cluster = static_cast<std::uint32_t>(c);
        const auto in_use = exfat_bitmap_bit(bitmap, cluster);
        // A cluster the bitmap has no bit for is passed over like one in use, since nothing shows
        // that it is free.
        if (!in_use || *in_use)
            continue;
        const auto value = read_exfat_fat_entry(geometry, state.volume, cluster);
        // A free cluster whose FAT value still links onward is the trace of a chain that was given
        // up; 0 and 1 are no links.
        if (!value || *value < 2 || *value > last_linking_value || state.dir.dir_cluster_set.contains(cluster)
            || live.holds(cluster))
            continue;
        // A failed walk is handed to the caller as an error, where scan_lost_chains just stops.
        auto chain = TRY(follow_exfat_chain(geometry, state.volume, cluster, chain_walk_limit));
        // A freed chain's links can run on into clusters a live file has taken since: only the part before them is
        // data no live file holds.
        chain.resize(live.count_before_live(chain));
        if (chain.empty())
            continue;
        add_chain_item(state, "BITMAP", "bmp", chain);
        // Judged on the list itself, so it doesn't matter whether the item above was refused.
        if (limit.exceeded(state))
            return {};
    }
    return {};
}

} // namespace quillmar::exfat
