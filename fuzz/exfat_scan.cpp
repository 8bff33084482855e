// The exFAT directory walk of the deep scan over a virtual disk: the allocation bitmap, every directory reached
// from the root through the directory pass (options pick its flags and the residue and slack passes), then the
// file data and export of what it found. The leading input byte holds the options.
#include <algorithm>
#include <unordered_set>

#include "exfat/dir_pass.h"
#include "exfat/export.h"
#include "exfat/residues.h"
#include "exfat/volume.h"
#include "support/fuzz_support.h"
#include "support/virtual_disk.h"

using namespace quillmar;

namespace {

constexpr std::size_t walked_directories = 256;
constexpr std::size_t read_items = 8;
// The export searches up to 2048 clusters for data that moved: a few items are enough to reach it.
constexpr std::size_t exported_items = 2;
constexpr std::uint64_t exported_bytes = 64 * 1024;
// The residue pass reads each directory from 32 starting offsets, byte by byte in the root, and the slack pass's
// reruns cost the square of the cluster size; the deep scan's deadline bounds both. On small clusters and a few
// reruns the fuzzer sees all they do and still runs many inputs a second.
constexpr std::uint64_t residue_pass_max_cluster_bytes = 64 * 1024;
constexpr int slack_reruns = 16;

enum Option : std::uint8_t {
    slack_scan = 1,
    slack_variant = 2,
    names_only = 4,
    strict = 8,
    without_bitmap = 16,
    residue_pass = 32,
    slack_pass = 64,
    extended_residues = 128,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    auto disk = fuzz::VirtualDisk::from_input(input.rest);
    const auto geometry = exfat::read_exfat_geometry(disk);
    if (!geometry)
        return 0;
    std::optional<std::vector<std::uint8_t>> bitmap;
    if (!input.has(without_bitmap)) {
        if (auto loaded = exfat::load_exfat_bitmap(*geometry, disk))
            bitmap = std::move(*loaded);
    }
    std::optional<core::Bytes> bitmap_bytes;
    if (bitmap)
        bitmap_bytes = core::Bytes(*bitmap);

    const exfat::ExfatDirPassFlags flags { input.has(slack_scan), input.has(slack_variant), input.has(names_only),
        input.has(strict), {} };
    exfat::ExfatDirState state;
    state.dir_queue.push_back({ geometry->root_cluster, "E:\\" });
    std::unordered_set<std::uint32_t> visited;
    while (!state.dir_queue.empty() && visited.size() < walked_directories) {
        const exfat::ExfatQueuedDir next = std::move(state.dir_queue.front());
        state.dir_queue.pop_front();
        if (!visited.insert(next.first_cluster).second)
            continue;
        const auto directory = exfat::read_exfat_dir_data(*geometry, disk, next.first_cluster);
        if (!directory)
            continue;
        exfat::parse_exfat_dir_entries(
            *directory, next.path, std::nullopt, *geometry, disk, bitmap_bytes, state, flags);
        if (geometry->cluster_size > residue_pass_max_cluster_bytes)
            continue;
        const exfat::ExfatResidueTarget target { next.path, std::nullopt, state.found };
        if (input.has(residue_pass))
            exfat::scan_directory_residues(*geometry, disk, next.first_cluster, target, input.has(extended_residues));
        if (input.has(slack_pass))
            exfat::scan_directory_slack(*geometry, disk, next.first_cluster, target,
                [reruns = 0]() mutable { return ++reruns > slack_reruns; });
    }

    const auto& items = state.found.items;
    for (std::size_t i = 0; i < std::min(items.size(), read_items); ++i) {
        const exfat::ExfatFoundItem& item = items[i];
        const std::uint64_t bytes = std::min(item.size, exported_bytes);
        (void)exfat::read_exfat_file_data(
            *geometry, disk, item.first_cluster, item.offset, bytes, item.no_fat_chain, bitmap_bytes);
        if (i >= exported_items)
            continue;
        const exfat::ExfatExportRequest request { item.first_cluster, item.offset, bytes, item.no_fat_chain,
            item.name };
        fuzz::CountingSink sink;
        (void)exfat::export_exfat_to_sink(*geometry, disk, request, sink, exfat::starts_with_indexed_signature);
    }
    return 0;
}
