// Deleted sets of a buffer, the subdirectory test and the entry-residue test.
#include "exfat/dir_content.h"

#include <algorithm>

#include "exfat/entry_decode.h"
#include "exfat/residues.h"

namespace quillmar::exfat {

namespace {

// Counts over at most count bytes; the clamp to data.size() lets callers ask for 4096 bytes of a
// shorter buffer.
std::size_t non_zero(core::Bytes data, std::size_t count)
{
    const auto part = data.first(std::min(count, data.size()));
    return static_cast<std::size_t>(std::count_if(part.begin(), part.end(), [](std::uint8_t b) { return b != 0; }));
}

// Something in the first 4096 bytes, and at most one byte in eight non-zero overall.
bool is_sparse(core::Bytes data)
{
    // For a 4096-byte buffer the limit is 512 non-zero bytes. The division rounds down, so a
    // buffer shorter than 8 bytes never passes.
    return non_zero(data, 4096) > 0 && non_zero(data, data.size()) <= data.size() / 8;
}

bool is_entry_type(std::uint8_t type)
{
    // Masking the top bit, the in-use flag, makes 0x85 and its deleted form 0x05 match the same
    // case.
    switch (type & 0x7F) {
    case 0x00: // unused
    case 0x01: // allocation bitmap
    case 0x02: // up-case table
    case 0x03: // volume label
    case 0x05: // file
    case 0x20: // volume GUID
    case 0x21: // padding
    case 0x40: // stream extension
    case 0x41: // file name
        return true;
    default:
        return false;
    }
}

std::vector<ExfatEntrySet> decode_sets_that_are(core::Bytes buffer, bool live)
{
    std::vector<ExfatEntrySet> sets;
    ExfatZeroScan zeros;
    std::size_t p = 0;
    while (p + 32 <= buffer.size()) {
        // A failed decode moves on by one slot only, so a set that begins at the next slot is
        // still found.
        auto decoded = decode_exfat_entry_set(buffer, p, zeros);
        if (!decoded) {
            p += 32;
            continue;
        }
        // Sets of the other kind are stepped over as well, so their secondaries are not tried as
        // starts of a set.
        if (decoded->set.is_live() == live)
            sets.push_back(std::move(decoded->set));
        // The minimum of 32 guarantees progress and keeps p on a slot boundary if the decoder
        // reports less.
        p += static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
    }
    return sets;
}

} // namespace

bool exfat_data_looks_like_directory(core::Bytes data)
{
    // With the last non-zero byte at offset 70, used is 71 and slots 0, 32 and 64 are checked.
    // All-zero data give used 0, skip the loop and answer false.
    const auto last = std::find_if(data.rbegin(), data.rend(), [](std::uint8_t b) { return b != 0; });
    std::size_t const used = static_cast<std::size_t>(data.rend() - last);
    bool signature = false;
    for (std::size_t at = 0; at < used; at += 32) {
        std::uint8_t const type = data[at];
        if (!is_entry_type(type))
            return false;
        std::uint8_t const code = type & 0x7F;
        // Compared unmasked, so only in-use entries of these three types count as proof; deleted
        // ones merely pass the type check.
        if (type == 0x81 || type == 0x82 || type == 0x83)
            signature = true;
        // The size check comes first because it guards the read of the following slot.
        const bool has_stream_next = at + 64 <= data.size() && (data[at + 32] & 0x7F) == 0x40;
        if (code == 0x05 && at + 1 < data.size() && data[at + 1] >= 1 && data[at + 1] <= 18 && has_stream_next)
            signature = true;
    }
    return signature;
}

bool exfat_starts_with_file_entry(core::Bytes data)
{
    return data.size() >= 2 && (data[0] & 0x7F) == 0x05 && data[1] != 0;
}

bool exfat_data_starts_like_directory(core::Bytes data, std::uint64_t size_hint_bytes, std::uint64_t cluster_size)
{
    // An empty buffer also lands here, so its answer depends on the size hint alone.
    if (non_zero(data, data.size()) == 0)
        return size_hint_bytes == 0 || size_hint_bytes == cluster_size;
    return data.size() >= 32 && exfat_starts_with_file_entry(data);
}

bool entry_residue_qualifies(core::Bytes data)
{
    const bool has_residue = cluster_has_entry_residue(data);
    if (data.size() >= 64 && has_residue) {
        // A stream or name entry in the first slot has lost the File entry that should precede it,
        // so the data cannot be the regular start of a directory.
        std::uint8_t const code = data[0] & 0x7F;
        if (code == 0x40 || code == 0x41)
            return true;
        if (data[0] == 0x00 && decode_after_zero_run(data))
            return true;
    }
    return has_residue && is_sparse(data);
}

bool is_entry_like_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data)
{
    // Judging the bytes first spares the volume read for clusters that cannot qualify.
    if (!entry_residue_qualifies(data))
        return false;
    if (!exfat_cluster_is_dir_start(geometry, volume, cluster, geometry.cluster_size))
        return true;
    // The cluster does begin like a directory: only a sparse one still counts as loose residue.
    return cluster_has_entry_residue(data) && is_sparse(data);
}

std::vector<ExfatEntrySet> decode_deleted_entry_sets(core::Bytes buffer)
{
    return decode_sets_that_are(buffer, false);
}

std::vector<ExfatEntrySet> decode_live_entry_sets(core::Bytes buffer)
{
    return decode_sets_that_are(buffer, true);
}

bool is_entry_residue_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data)
{
    if (non_zero(data, data.size()) == 0)
        return false;
    if (data.size() != 1 && exfat_starts_with_file_entry(data))
        return false;
    return is_entry_like_cluster(geometry, volume, cluster, data);
}

bool entry_set_is_probable_subdir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatEntrySet& set)
{
    // The directory mark alone is not enough: the cluster may have been reused since, so its
    // present content decides.
    if (set.is_dir)
        return exfat_cluster_is_dir_start(geometry, volume, set.first_cluster, set.size);
    if (set.is_live())
        return false;
    // Cluster numbers start at 2, so anything lower points to no data.
    if (set.name.empty() || !exfat_name_is_plausible(set.name) || set.first_cluster < 2)
        return false;
    const auto data = read_exfat_cluster(geometry, volume, set.first_cluster, exfat_probe_bytes);
    if (!data)
        return false;
    if (is_entry_residue_cluster(geometry, volume, set.first_cluster, *data))
        return false;
    // A stale set is weaker evidence, so its cluster must really begin with a File entry; a blank
    // cluster does not do.
    if (set.stale && !exfat_starts_with_file_entry(*data))
        return false;
    // A dot after the first character is read as a file extension: "a.txt" is refused, ".git" goes
    // on.
    if (set.name.find('.') != std::string::npos && set.name.front() != '.')
        return false;
    if (set.size == 0)
        return true;
    // Past the size 0 case, only a length of exactly one cluster is accepted, and then the content
    // must be blank or hold entry residue.
    if (set.size != geometry.cluster_size)
        return false;
    return non_zero(*data, data->size()) == 0 || cluster_has_entry_residue(*data);
}

} // namespace quillmar::exfat
