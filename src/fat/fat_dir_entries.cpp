// Turning decoded directory entries into found items, queued directories and claimed clusters.
#include "fat/fat_dir_entries.h"

#include <fmt/format.h>

#include "core/windows_path.h"
#include "fat/fat_dir_decode.h"
#include "fat/fat_names.h"

namespace quillmar::fat {

std::string found_item_key(std::string_view path, std::uint32_t first_cluster, std::uint64_t size)
{
    return fmt::format("{}|{}|{}", path, first_cluster, size);
}

void claim_chain(const FatDirContext& context, FatScanState& state, std::uint32_t first_cluster)
{
    if (first_cluster < first_data_cluster)
        return;
    state.claimed_clusters.insert(first_cluster);
    auto chain = follow_fat_chain(context.geometry, context.volume, first_cluster, context.cache);
    if (!chain)
        return;
    state.claimed_clusters.insert(chain->begin(), chain->end());
}

// The Sleuth Kit gives FAT directory entries addresses by their place on the volume: 2 is the root folder itself
// and 3 the first slot past the FATs, so listings by address and entries found here can be matched.
static std::uint64_t entry_address(const FatGeometry& geometry, std::uint64_t entry_offset)
{
    constexpr std::uint64_t first_entry_address = 3;
    if (entry_offset < geometry.data_offset)
        return 0;
    return first_entry_address + (entry_offset - geometry.data_offset) / dir_entry_bytes;
}

static void queue_directory(
    const FatDirContext& context, FatScanState& state, std::uint32_t cluster, std::string path, std::uint32_t depth)
{
    if (!context.geometry.is_valid_cluster(cluster) || state.queue.size() >= max_pending_dirs
        || depth > max_fat_dir_depth)
        return;
    if (!state.dir_clusters.insert(cluster).second)
        return;
    state.queue.push_back(PendingFatDir { cluster, std::move(path), depth });
}

void parse_fat_dir_entries(core::Bytes entries, std::uint64_t volume_offset, std::string_view directory_path,
    std::uint32_t directory_depth, const FatDirContext& context, FatScanState& state)
{
    const std::uint32_t child_depth = directory_depth + 1;
    for (FatDirEntry& entry : decode_fat_dir_entries(entries)) {
        if (entry.first_cluster >= first_data_cluster)
            state.claimed_clusters.insert(entry.first_cluster);
        if (!entry.deleted) {
            // Live files claim their whole chains, so the tails of live files never come out as orphan chains.
            if (context.claim_chains)
                claim_chain(context, state, entry.first_cluster);
            if (entry.is_directory())
                queue_directory(
                    context, state, entry.first_cluster, core::path_join(directory_path, entry.name), child_depth);
            continue;
        }

        std::string path = core::path_join(directory_path, entry.name);
        if (context.scope && !fat_path_in_scope(path, *context.scope))
            continue;
        // A deleted file's chain is normally cleared, so this claims its first cluster alone; a deleted folder
        // still being read in the directory phase claims its clusters there.
        if (context.claim_chains)
            claim_chain(context, state, entry.first_cluster);

        if (state.seen_keys.insert(found_item_key(path, entry.first_cluster, entry.size)).second) {
            state.items.push_back(FatFoundItem { path, entry.name, entry.size, entry.first_cluster, false,
                entry.is_directory(), entry_address(context.geometry, volume_offset + entry.offset_bytes) });
        }
        if (entry.is_directory())
            queue_directory(context, state, entry.first_cluster, std::move(path), child_depth);
    }
}

} // namespace quillmar::fat
