// Deleted sets of a buffer, the subdirectory test and the entry-residue test.
#include "exfat/dir_content.h"

#include <algorithm>

#include "exfat/entry_decode.h"
#include "exfat/residues.h"

namespace quillmar::exfat {

namespace {

std::size_t non_zero(core::Bytes data, std::size_t count)
{
    const auto part = data.first(std::min(count, data.size()));
    return static_cast<std::size_t>(std::count_if(part.begin(), part.end(), [](std::uint8_t b) { return b != 0; }));
}

// Something in the first 4096 bytes, and at most one byte in eight non-zero overall.
bool is_sparse(core::Bytes data)
{
    return non_zero(data, 4096) > 0 && non_zero(data, data.size()) <= data.size() / 8;
}

bool starts_with_file_entry(core::Bytes data)
{
    return data.size() >= 2 && (data[0] & 0x7F) == 0x05 && data[1] != 0;
}

} // namespace

std::vector<ExfatEntrySet> decode_deleted_entry_sets(core::Bytes buffer)
{
    std::vector<ExfatEntrySet> sets;
    ExfatZeroScan zeros;
    std::size_t p = 0;
    while (p + 32 <= buffer.size()) {
        auto decoded = decode_exfat_entry_set(buffer, p, zeros);
        if (!decoded) {
            p += 32;
            continue;
        }
        if (!decoded->set.is_live())
            sets.push_back(std::move(decoded->set));
        p += static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
    }
    return sets;
}

bool is_entry_residue_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data)
{
    if (non_zero(data, data.size()) == 0)
        return false;
    if (data.size() != 1 && starts_with_file_entry(data))
        return false;
    const bool has_residue = cluster_has_entry_residue(data);
    bool qualified = false;
    if (data.size() >= 64 && has_residue) {
        std::uint8_t const code = data[0] & 0x7F;
        if (code == 0x40 || code == 0x41)
            qualified = true;
        else if (data[0] == 0x00 && decode_after_zero_run(data))
            qualified = true;
    }
    if (!qualified)
        qualified = has_residue && is_sparse(data);
    if (!qualified)
        return false;
    if (!exfat_cluster_is_dir_start(geometry, volume, cluster, geometry.cluster_size))
        return true;
    return has_residue && is_sparse(data);
}

bool entry_set_is_probable_subdir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatEntrySet& set)
{
    if (set.is_dir)
        return exfat_cluster_is_dir_start(geometry, volume, set.first_cluster, set.size);
    if (set.is_live())
        return false;
    if (set.name.empty() || !exfat_name_is_plausible(set.name) || set.first_cluster < 2)
        return false;
    const auto data = read_exfat_cluster(geometry, volume, set.first_cluster, exfat_probe_bytes);
    if (!data)
        return false;
    if (is_entry_residue_cluster(geometry, volume, set.first_cluster, *data))
        return false;
    if (set.stale && !starts_with_file_entry(*data))
        return false;
    if (set.name.find('.') != std::string::npos && set.name.front() != '.')
        return false;
    if (set.size == 0)
        return true;
    if (set.size != geometry.cluster_size)
        return false;
    return non_zero(*data, data->size()) == 0 || cluster_has_entry_residue(*data);
}

} // namespace quillmar::exfat
