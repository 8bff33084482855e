// Lost directories below a blank root.
#include "exfat/lost_directories.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/dir_content.h"
#include "exfat/driver_passes.h"

namespace quillmar::exfat {

namespace {

// A File entry with secondaries whose next entry is a stream extension: the head of an entry set. Data that merely
// starts with the File entry's type byte rarely has the stream's type 32 bytes on.
bool begins_with_entry_set(core::Bytes data)
{
    return exfat_starts_with_file_entry(data) && data.size() >= 64 && (data[32] & 0x7F) == 0x40;
}

bool is_allocated(const ExfatDeepScanState& state, std::uint32_t cluster)
{
    if (!state.bitmap)
        return true;
    const auto bit = exfat_bitmap_bit(*state.bitmap, cluster);
    return !bit || *bit;
}

// The first clusters of the live folders a directory's entry sets name.
std::vector<std::uint32_t> live_subfolders(core::Bytes directory)
{
    std::vector<std::uint32_t> folders;
    for (const ExfatEntrySet& set : decode_live_entry_sets(directory)) {
        if (set.is_dir)
            folders.push_back(set.first_cluster);
    }
    return folders;
}

} // namespace

std::string lost_directory_path(const ExfatDeepScanState& state, std::uint32_t first_cluster)
{
    return core::path_join(state.lost_folder, fmt::format("{:08}", first_cluster));
}

std::vector<std::uint32_t> find_unknown_directory_clusters(const ExfatDeepScanState& state, ExfatTimePoint deadline)
{
    std::vector<std::uint32_t> found;
    std::uint64_t const last = std::uint64_t { state.geometry.cluster_count } + 1;
    for (std::uint64_t c = 2; c <= last; ++c) {
        if (state.has_passed(deadline))
            break;
        const auto cluster = static_cast<std::uint32_t>(c);
        if (state.dir.dir_cluster_set.contains(cluster) || !is_allocated(state, cluster))
            continue;
        // The first sector holds the first two entries.
        const auto head = read_exfat_cluster(state.geometry, state.volume, cluster, 64);
        if (head && begins_with_entry_set(*head))
            found.push_back(cluster);
    }
    return found;
}

void walk_lost_directories(ExfatDeepScanState& state)
{
    const ExfatTimePoint deadline = state.deadlines.rebuild_deadline();
    std::vector<std::uint32_t> unknown = find_unknown_directory_clusters(state, deadline);
    // The later clusters of a directory's chain begin with entry sets too; the walk of the directory reads them.
    std::unordered_set<std::uint32_t> continuations;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> named;
    for (std::uint32_t const directory : unknown) {
        if (state.has_passed(deadline))
            return;
        const auto read = read_exfat_directory(state.geometry, state.volume, directory);
        if (!read) {
            named.emplace(directory, std::vector<std::uint32_t> {});
            continue;
        }
        continuations.insert(std::next(read->clusters.begin()), read->clusters.end());
        named.emplace(directory, live_subfolders(read->bytes));
    }
    std::erase_if(unknown, [&](std::uint32_t directory) { return continuations.contains(directory); });
    const auto is_known = [&](std::uint32_t cluster) { return state.dir.dir_cluster_set.contains(cluster); };
    while (!state.has_passed(deadline)) {
        std::unordered_set<std::uint32_t> named_by_missed;
        std::vector<std::uint32_t> missed;
        for (std::uint32_t const directory : unknown) {
            if (is_known(directory))
                continue;
            missed.push_back(directory);
            for (std::uint32_t const folder : named[directory]) {
                if (folder != directory)
                    named_by_missed.insert(folder);
            }
        }
        if (missed.empty())
            return;
        std::vector<std::uint32_t> heads;
        std::copy_if(missed.begin(), missed.end(), std::back_inserter(heads),
            [&](std::uint32_t directory) { return !named_by_missed.contains(directory); });
        if (heads.empty())
            heads.push_back(missed.front());
        for (std::uint32_t const head : heads)
            state.dir.dir_queue.push_back(ExfatQueuedDir { head, lost_directory_path(state, head) });
        rebuild_directory_tree(state);
    }
}

} // namespace quillmar::exfat
