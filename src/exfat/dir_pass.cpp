// The directory entry pass of the exFAT deep scan.
#include "exfat/dir_pass.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/dir_content.h"
#include "exfat/entry_decode.h"
#include "exfat/residues.h"

namespace quillmar::exfat {

namespace {

// Cap on the clusters, first one included, that one contiguous set may put into dir_cluster_set,
// so a huge recorded size cannot fill it without bound.
constexpr std::uint64_t contiguous_mark_limit = 4096;

std::string child_path(std::string_view dir_path, std::string_view name)
{
    // A name that yields no usable component is joined as an empty string instead of being passed
    // on raw.
    const auto component = core::safe_path_component(name);
    return core::path_join(dir_path, component ? std::string_view(*component) : std::string_view {});
}

void note_live_data_missed(const ExfatDirTargets& targets)
{
    // The flag is optional; callers that do not need to know leave the pointer null.
    if (targets.live_data_missed != nullptr)
        *targets.live_data_missed = true;
}

// The first cluster and the data of a live entry. dir_cluster_set takes a contiguous run only so far (it holds single
// clusters); live_runs takes the whole extent.
void mark_live_clusters(const ExfatEntrySet& set, const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::optional<core::Bytes> bitmap, const ExfatDirTargets& targets)
{
    // Callers have checked that the first cluster is valid. It is recorded before the extent is
    // worked out, so it stays marked even when the chain cannot be followed.
    std::uint32_t const first = set.first_cluster;
    targets.dir_cluster_set.insert(first);
    targets.found.add_live_data(first, ExfatLiveData { set.size, set.is_dir });
    if (set.no_fat_chain && set.size != 0) {
        if (targets.live_runs != nullptr)
            targets.live_runs->add(exfat_contiguous_extent(geometry, bitmap, first, set.size));
        // Rounds up to whole clusters: 10000 bytes in 4096-byte clusters give 3, so the loop adds
        // first + 1 and first + 2. The sum is clamped at 0xFFFFFFFF so that it cannot wrap round
        // to a low cluster number.
        std::uint64_t const count = std::min<std::uint64_t>(
            (set.size + geometry.cluster_size - 1) / geometry.cluster_size, contiguous_mark_limit);
        for (std::uint64_t i = 1; i < count; ++i)
            targets.dir_cluster_set.insert(static_cast<std::uint32_t>(std::min<std::uint64_t>(first + i, 0xFFFFFFFF)));
        return;
    }
    // The recorded size does not shorten the walk below exfat_data_chain_limit, so a set with size
    // 0 still has its chain followed.
    std::uint64_t const limit = std::max<std::uint64_t>(exfat_clusters_for(geometry, set.size), exfat_data_chain_limit);
    const auto chain = follow_exfat_chain(
        geometry, volume, first, static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 0xFFFFFFFF)));
    if (!chain) {
        // Only the first cluster is certain here. It is kept as a run of one, and the caller is
        // told that the rest of the live data is unknown.
        if (targets.live_runs != nullptr)
            targets.live_runs->add(ExfatClusterRun { first, 1 });
        note_live_data_missed(targets);
        return;
    }
    targets.dir_cluster_set.insert(chain->begin(), chain->end());
    if (targets.live_runs == nullptr)
        return;
    // dir_cluster_set took the chain as it was read, while live_runs gets the runs worked out from
    // chain, size and bitmap together.
    for (const ExfatClusterRun& run : exfat_chain_extent(geometry, bitmap, *chain, set.size))
        targets.live_runs->add(run);
}

bool first_cluster_is_free(const ExfatEntrySet& set, std::optional<core::Bytes> bitmap, bool strict)
{
    // Without a bitmap nothing can be said about the cluster, and strict mode does not ask; both
    // count as not free.
    if (strict || !bitmap)
        return false;
    // A cluster for which the bitmap gives no bit also counts as not free; only a bit that is
    // present and clear answers true.
    const auto bit = exfat_bitmap_bit(*bitmap, set.first_cluster);
    return bit && !*bit;
}

bool may_queue(const ExfatDirTargets& targets, ExfatExclusion exclusion, std::uint32_t cluster)
{
    // Refuses once the queue is full, and refuses the excluded cluster at any time.
    return targets.dir_queue.size() < exfat_dir_queue_limit && !(exclusion.active && exclusion.cluster == cluster);
}

void handle_live_set(const ExfatEntrySet& set, std::string_view dir_path, const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap, const ExfatDirTargets& targets,
    ExfatDirPassFlags flags)
{
    std::string path = child_path(dir_path, set.name);
    // The path is recorded before the cluster check, so live items without data, such as empty
    // files, are known as well.
    targets.found.add_live_path(path);
    if (!exfat_cluster_is_valid(geometry, set.first_cluster))
        return;
    mark_live_clusters(set, geometry, volume, bitmap, targets);
    const bool is_free = first_cluster_is_free(set, bitmap, flags.strict);
    // A live file whose first cluster the bitmap shows as free contradicts itself, so it is
    // reported as broken. Other live files only leave their marks.
    if (!set.is_dir) {
        if (is_free)
            add_exfat_item(
                set, dir_path, std::nullopt, ExfatItemStatus::Broken, targets.found, &geometry, false, flags.exclusion);
        return;
    }
    // A folder that names itself holds nothing its walk does not read already.
    if (flags.exclusion.active && flags.exclusion.cluster == set.first_cluster)
        return;
    // A folder that is not walked hides the live items below it, so the live data count as
    // incomplete.
    if (!may_queue(targets, flags.exclusion, set.first_cluster) || !core::safe_path_component(set.name)) {
        note_live_data_missed(targets);
        return;
    }
    // The path is copied here first because the next statement moves it away.
    targets.dir_paths[set.first_cluster] = path;
    // Contiguous folders carry their size so that read_queued_dir reads a plain run; 0 makes it
    // call read_exfat_directory instead.
    targets.dir_queue.push_back(ExfatQueuedDir { set.first_cluster, std::move(path), set.no_fat_chain ? set.size : 0 });
}

void handle_deleted_set(ExfatEntrySet set, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatDirTargets& targets,
    ExfatDirPassFlags flags)
{
    // Tested before anything else, so the old set of a renamed or rewritten item leaves no item,
    // no path and no queue entry. It relies on note_live_sets having run over the buffer.
    if (targets.found.is_former_set(set.first_cluster, set.size, set.is_dir))
        return;
    // Outside strict mode a set not marked as a folder may still be judged one by its content;
    // strict mode keeps the recorded mark. The set is taken by value because this changes it.
    if (!set.is_dir && !flags.strict)
        set.is_dir = entry_set_is_probable_subdir(geometry, volume, set);
    add_exfat_item(set, dir_path, scope, ExfatItemStatus::Del, targets.found, &geometry, flags.strict, flags.exclusion);
    if (!exfat_cluster_is_valid(geometry, set.first_cluster) || !set.is_dir)
        return;
    std::string path = child_path(dir_path, set.name);
    // The path is stored for a deleted folder even when it is not queued below.
    targets.dir_paths[set.first_cluster] = path;
    // Only strict mode walks deleted folders from here, and only while the cluster still begins
    // like a directory. The start test comes last because it may read the volume.
    if (flags.strict && may_queue(targets, flags.exclusion, set.first_cluster)
        && exfat_cluster_is_dir_start(geometry, volume, set.first_cluster, set.size))
        targets.dir_queue.push_back(ExfatQueuedDir { set.first_cluster, std::move(path) });
}

// Deleted name entries whose File entry is gone, paired with the stream extension right before or after them.
// Name slots inside a set the first pass decoded were read with the rest of their set: paired alone, the set's
// first name entry would report the first 15 characters of its name as a file of their own.
void lone_name_pass(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatDirTargets& targets,
    ExfatDirPassFlags flags, const std::vector<bool>& in_decoded_set)
{
    for (std::size_t q = 0; q + 32 <= directory.size(); q += 32) {
        if ((directory[q] & 0x7F) != 0x41 || in_decoded_set[q / 32])
            continue;
        // The masked type test above lets in-use name entries through too; the deleted check that
        // follows drops them.
        auto part = decode_exfat_name_entry(directory.subspan(q, 32));
        if (!part.deleted)
            continue;
        std::optional<ExfatSlot> stream;
        // The stream extension before the name wins, as that is the regular order in a set; the
        // slot after it is tried only when the one before is of another type.
        if (q > 0 && (directory[q - 32] & 0x7F) == 0x40)
            stream = exfat_slot_at(directory, q - 32);
        else if (q + 64 <= directory.size() && (directory[q + 32] & 0x7F) == 0x40)
            stream = exfat_slot_at(directory, q + 32);
        if (!stream || !exfat_stream_qualifies(*stream))
            continue;
        const ExfatStreamFields fields = read_exfat_stream(*stream);
        ExfatEntrySet set;
        set.first_cluster = fields.first_cluster;
        set.size = fields.size;
        // A name entry without characters gets a made-up name from its cluster: cluster 1234
        // becomes "Deleted_00001234".
        set.name = part.name.empty() ? fmt::format("Deleted_{:08}", set.first_cluster) : std::move(part.name);
        set.deleted = true;
        // Marking the set stale makes entry_set_is_probable_subdir insist on a File entry at the
        // start of the cluster.
        set.stale = true;
        set.no_fat_chain = fields.no_fat_chain;
        set.valid_size = fields.valid_size;
        // Has to follow the assignments above, since the test reads the set's name, size, first
        // cluster and stale mark.
        set.is_dir = entry_set_is_probable_subdir(geometry, volume, set);
        add_exfat_item(set, dir_path, scope, ExfatItemStatus::Del, targets.found, &geometry, flags.strict, {},
            ExfatItemOrigin::Residue);
    }
}

// A rename writes the new set after the old one, which stays behind marked not in use: the live sets of the whole
// buffer are known before any deleted set of it is judged, so the old set is never taken for a deleted item.
void note_live_sets(core::Bytes directory, const ExfatGeometry& geometry, ExfatFoundItems& found)
{
    for (const ExfatEntrySet& set : decode_live_entry_sets(directory)) {
        // Sets without a valid first cluster have no data that a deleted set could be matched
        // against.
        if (exfat_cluster_is_valid(geometry, set.first_cluster))
            found.add_live_data(set.first_cluster, ExfatLiveData { set.size, set.is_dir });
    }
}

} // namespace

core::Result<ExfatDirectoryRead> read_queued_dir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatQueuedDir& dir)
{
    // A length of 0 stands for "not known to be contiguous". Otherwise the run is read directly,
    // because exFAT keeps no valid FAT chain for contiguous allocations.
    if (dir.contiguous_bytes == 0)
        return read_exfat_directory(geometry, volume, dir.first_cluster);
    return read_exfat_contiguous_directory(geometry, volume, dir.first_cluster, dir.contiguous_bytes);
}

void mark_allocation_structures(core::Bytes directory, const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap, const ExfatDirTargets& targets)
{
    for (std::size_t at = 0; at + 32 <= directory.size(); at += 32) {
        // Compared with the in-use bit set, so deleted bitmap and up-case table entries mark
        // nothing.
        if (directory[at] != 0x81 && directory[at] != 0x82)
            continue;
        ExfatEntrySet structure;
        // Both entry types hold the first cluster at offset 20 and the length at offset 24,
        // little-endian, so one reading serves both.
        structure.first_cluster = static_cast<std::uint32_t>(core::load_le(&directory[at + 20], 4));
        structure.size = core::load_le(&directory[at + 24], 8);
        if (exfat_cluster_is_valid(geometry, structure.first_cluster) && structure.size != 0)
            mark_live_clusters(structure, geometry, volume, bitmap, targets);
    }
}

void parse_exfat_dir_entries(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap,
    const ExfatDirTargets& targets, ExfatDirPassFlags flags)
{
    // Must come before the loop, because handle_deleted_set asks found about live sets that may
    // stand later in the buffer.
    note_live_sets(directory, geometry, targets.found);
    ExfatZeroScan zeros;
    std::vector<bool> in_decoded_set(directory.size() / 32, false);
    std::size_t p = 0;
    while (p + 32 <= directory.size()) {
        auto decoded = decode_exfat_entry_set(directory, p, zeros);
        if (!decoded) {
            p += 32;
            continue;
        }
        std::size_t const extent = static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
        // A set at offset 64 with an extent of 96 marks slots 2, 3 and 4. The bound keeps an
        // extent that runs past the buffer from writing outside the vector.
        for (std::size_t slot = p / 32; slot < std::min((p + extent) / 32, in_decoded_set.size()); ++slot)
            in_decoded_set[slot] = true;
        p += extent;
        if (decoded->set.is_live())
            handle_live_set(decoded->set, dir_path, geometry, volume, bitmap, targets, flags);
        else
            handle_deleted_set(std::move(decoded->set), dir_path, scope, geometry, volume, targets, flags);
    }

    // Runs after the loop because it needs the finished slot map to leave out names that were
    // already read with their set.
    lone_name_pass(directory, dir_path, scope, geometry, volume, targets, flags, in_decoded_set);
    mark_allocation_structures(directory, geometry, volume, bitmap, targets);

    // Strict mode ends here: the residue scans below work without complete entry sets.
    if (flags.strict)
        return;
    const ExfatResidueTarget target { dir_path, scope, targets.found };
    // This mode leaves out the stream and slack scans and looks for names alone.
    if (flags.names_only) {
        scan_utf16_name_residues(directory, target);
        return;
    }
    scan_stream_residues(directory, target);
    scan_utf16_name_residues(directory, target);
    // The slack scans are limited to buffers of at most one cluster, so longer directories skip
    // them even when the flag is set.
    if (flags.slack_scan && directory.size() <= geometry.cluster_size) {
        scan_buffer_entry_sets(
            directory, target, geometry, ExfatBufferScanFlags { true, !flags.slack_variant, flags.slack_variant });
        scan_buffer_residues_bytewise(directory, target);
    }
}

void parse_exfat_dir_entries(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap,
    ExfatDirState& state, ExfatDirPassFlags flags)
{
    // Same pass for callers that hold a whole ExfatDirState; the results go to the targets it
    // hands out.
    parse_exfat_dir_entries(directory, dir_path, scope, geometry, volume, bitmap, state.targets(), flags);
}

} // namespace quillmar::exfat
