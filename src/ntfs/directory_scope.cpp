// Folder scopes and the volume directory index.
#include "ntfs/directory_scope.h"

#include <deque>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"
#include "ntfs/parallel_slices.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

namespace {

// Builds a DirectoryScope, the set of directory numbers with a map from each to its parent and
// name, in one of two ways. build_dir_frn_map walks breadth-first from a folder, joining live
// listings with the directories' index roots, and then takes a second look at the index roots.
// build_volume_dir_index goes through the $MFT in record order, with IndexBlocks reading ahead on
// worker threads while a single thread fills the scope. Both derive parent_match_frns at the end,
// because it is built from the finished directory set.
constexpr std::uint64_t index_blocks = 1024;
constexpr std::uint64_t index_block_records = 4096;
// 1024 x 4096 = 4,194,304 records; directories with higher record numbers are not indexed.
constexpr std::uint64_t index_record_bound = index_blocks * index_block_records;
constexpr std::uint64_t index_progress_every_blocks = 16;
// Blocks each worker reads ahead of the index.
constexpr std::uint64_t index_round_blocks = 4;

bool is_dot_name(const std::string& name)
{
    return name == "." || name == "..";
}

bool is_directory_record(core::Bytes record)
{
    // The size test must stay first: it keeps the signature and flag reads inside the buffer when
    // a record is short.
    return record.size() >= 24 && has_file_signature(record) && (record_flags(record) & record_flag_directory) != 0;
}

bool is_in_use(core::Bytes record)
{
    // Does no size check of its own, so callers run is_directory_record on the same bytes first.
    return (record_flags(record) & record_flag_in_use) != 0;
}

bool folder_scope_full(const DirectoryScope& scope)
{
    return scope.dir_frns.size() >= folder_scope_dir_limit;
}

// Adds a directory an index root names to the scope when it is new and its record reads as a directory (a deleted
// one is also marked deleted). Whether it is in use, or none when nothing was added.
std::optional<bool> add_indexed_directory(DirectoryScope& scope, const MftReader& mft, std::uint64_t frn)
{
    // Tested before the read, so a known directory costs no disk access and keeps the parent under
    // which it was first found.
    if (scope.dir_frns.contains(frn))
        return std::nullopt;
    const auto child = mft.read_record_checked(frn);
    if (!child || !is_directory_record(*child))
        return std::nullopt;
    const bool in_use = is_in_use(*child);
    // Nothing is inserted until the record has proved to be a directory, so a rejected number
    // leaves the scope unchanged and can be tried again under another parent.
    if (!in_use)
        scope.deleted_dirs.insert(frn);
    scope.dir_frns.insert(frn);
    return in_use;
}

// A directory record of one block of the volume index, as the index takes it.
struct IndexedDirectory {
    std::uint64_t record { 0 };
    bool in_use { false };
    std::vector<FileNamePair> names;
};

// The directory records of records start .. start + count - 1 in record order; none when they cannot be read.
std::optional<std::vector<IndexedDirectory>> read_index_block(
    const MftReader& mft, std::uint64_t start, std::uint64_t count, std::vector<std::uint8_t>& buffer)
{
    std::uint32_t const size = mft.record_size();
    // The caller's buffer is reused from block to block; resizing adjusts it for a shorter last
    // block.
    buffer.resize(static_cast<std::size_t>(count) * size);
    // A failed read gives none, which differs from an empty list: that means a readable block
    // without directories.
    if (!mft.read_records_into(start, count, buffer))
        return std::nullopt;
    std::vector<IndexedDirectory> directories;
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<std::uint8_t> record(buffer.data() + i * size, size);
        if (!is_directory_record(record))
            continue;
        const bool in_use = is_in_use(record);
        // Fixup restores the last two bytes of each sector in place, so it must precede the name
        // parsing, where an attribute may cross a sector end. The signature and flags lie in the
        // record's header, clear of those bytes, which lets non-directories be skipped without
        // this work.
        apply_fixup(record);
        directories.push_back({ start + i, in_use, read_file_name_attrs(record) });
    }
    return directories;
}

// The blocks of the volume index, read a round ahead on worker threads and handed out in order.
class IndexBlocks {
public:
    IndexBlocks(const MftReader& mft, std::uint64_t bound, std::uint64_t workers)
        : m_mft(mft)
        , m_bound(bound)
        , m_workers(workers)
    {
    }

    // Block k (k x index_block_records must lie below the bound).
    const std::optional<std::vector<IndexedDirectory>>& block(std::uint64_t k)
    {
        // Asking for a block outside the current round replaces the whole round, so this suits
        // ascending access. The returned reference stays valid only until such a replacement. The
        // round starts out empty, so the first call always reads.
        if (k < m_first || k >= m_first + m_round.size())
            read_round(k);
        return m_round[static_cast<std::size_t>(k - m_first)];
    }

private:
    void read_round(std::uint64_t first)
    {
        // Rounds up so that a partial last block counts: a bound of 10000 gives 14095 / 4096 = 3
        // blocks, the last holding 10000 - 8192 = 1808 records.
        std::uint64_t const blocks = (m_bound + index_block_records - 1) / index_block_records;
        // With 8 workers a round is 32 blocks, fewer at the end of the table. The subtraction
        // relies on first being below blocks, which follows from block()'s precondition.
        std::uint64_t const count
            = std::min(std::max<std::uint64_t>(m_workers, 1) * index_round_blocks, blocks - first);
        m_first = first;
        // All slots exist before the workers start. Each worker then assigns only the slots of its
        // own slice and the vector is not resized meanwhile, so no lock is needed.
        m_round.assign(static_cast<std::size_t>(count), std::nullopt);
        for_each_slice(
            m_round.size(), m_workers,
            [&](std::size_t begin, std::size_t end) {
                // One buffer per slice, since workers sharing one would overwrite each other's
                // records.
                std::vector<std::uint8_t> buffer;
                for (std::size_t i = begin; i < end; ++i) {
                    std::uint64_t const start = (first + i) * index_block_records;
                    m_round[i] = read_index_block(m_mft, start, std::min(index_block_records, m_bound - start), buffer);
                }
            },
            1);
    }

    // Held by reference, so the reader must outlive this object.
    const MftReader& m_mft;
    std::uint64_t m_bound;
    std::uint64_t m_workers;
    std::uint64_t m_first { 0 };
    std::vector<std::optional<std::vector<IndexedDirectory>>> m_round;
};

struct WalkEntry {
    // The queue's unit of work; depth counts levels below the scanned folder, which is 0.
    std::string path;
    std::uint64_t frn { 0 };
    std::uint64_t depth { 0 };
};

} // namespace

// Each directory taken from the queue is expanded twice, by its live listing and by its own index
// root, and whatever is new joins the set, the map and, where it is to be walked further, the
// queue. Apart from a failing file-id query, problems only make the scope smaller: unreadable
// listings and records are passed over.
core::Result<DirectoryScope> build_dir_frn_map(
    const std::string& folder_path, const NtfsVolume& volume, const NtfsScanEnvironment& environment)
{
    const FolderFileId id = TRY(query_folder_file_id(environment, volume, folder_path));
    const MftReader& mft = *volume.mft;
    const auto live = environment.live_view(volume);
    DirectoryScope scope;
    scope.path = folder_path;
    scope.folder_frn = id.frn;
    scope.folder_file_id = id.file_ref;
    scope.dir_frns.insert(id.frn);
    scope.dir_frns.insert(frn_of(id.file_ref));
    scope.dir_map[id.frn] = DirectoryMapEntry { root_directory_frn, "" };

    std::deque<WalkEntry> queue { WalkEntry { folder_path, id.frn, 0 } };
    // Carries the limit out of the inner loops, whose break would otherwise end just one
    // directory's children.
    bool full = false;
    while (!queue.empty() && !full) {
        const WalkEntry current = std::move(queue.front());
        queue.pop_front();
        if (folder_scope_full(scope))
            break;
        // Live children: the directories the live volume lists, links and junctions left out.
        if (current.depth < folder_walk_depth_limit) {
            // Live children of a directory at depth 63 are queued at depth 64. There the live
            // listing is skipped, but their index roots are still read.
            const auto listing = live->list(current.frn);
            // A failed listing counts as an empty one, so the directory's index root is still
            // examined below.
            for (const LiveChild& child : listing ? *listing : std::vector<LiveChild> {}) {
                if (!child.is_directory || child.is_link)
                    continue;
                if (folder_scope_full(scope)) {
                    full = true;
                    break;
                }
                // insert reports whether the number is new. That stops a directory from being
                // queued twice and the walk from circling; testing for dot names first keeps those
                // entries out of the set.
                if (is_dot_name(child.name) || !scope.dir_frns.insert(child.frn))
                    continue;
                scope.dir_map[child.frn] = DirectoryMapEntry { current.frn, child.name };
                queue.push_back({ core::path_join(current.path, child.name), child.frn, current.depth + 1 });
            }
        }
        if (full)
            break;
        // Index children: what the directory's own index root names, deleted directories included.
        const auto record = mft.read_record_checked(current.frn);
        if (!record)
            continue;
        for (const IndexRootEntry& entry :
            read_index_root_names(*record, current.frn, false, scope.dir_frns.lookup())) {
            if (!entry.name || is_dot_name(*entry.name))
                continue;
            if (folder_scope_full(scope)) {
                full = true;
                break;
            }
            const std::optional<bool> in_use = add_indexed_directory(scope, mft, entry.frn);
            if (!in_use)
                continue;
            scope.dir_map[entry.frn] = DirectoryMapEntry { current.frn, *entry.name };
            // Deleted directories join the scope but are not queued; their index roots are read in
            // the second look.
            if (*in_use && current.depth + 1 < folder_walk_depth_limit)
                queue.push_back({ core::path_join(current.path, *entry.name), entry.frn, current.depth + 1 });
        }
    }

    // A second look at every directory found, for names the walk met before their parents were known.
    const std::vector<std::uint64_t> snapshot = scope.dir_frns.members();
    // Runs over a snapshot because the loop body inserts into dir_frns. Directories added here are
    // not themselves looked into.
    for (std::uint64_t k : snapshot) {
        if (folder_scope_full(scope))
            break;
        const auto record = mft.read_record_checked(k);
        if (!record)
            continue;
        // Unlike in the walk, the directory's deleted state is passed along, as the snapshot
        // contains deleted directories too.
        for (const IndexRootEntry& entry :
            read_index_root_names(*record, k, scope.deleted_dirs.contains(k), scope.dir_frns.lookup())) {
            if (!entry.name || is_dot_name(*entry.name))
                continue;
            if (folder_scope_full(scope))
                break;
            if (add_indexed_directory(scope, mft, entry.frn))
                update_dir_map(scope.dir_map, entry.frn, k, *entry.name);
        }
    }
    scope.parent_match_frns = scope_set_with(scope.dir_frns.lookup(), scope.folder_frn, scope.folder_file_id);
    scope.strict = true;
    scope.relaxed_noise = false;
    return scope;
}

// Never fails as a whole: without a file id the root's standard number is used, and the time
// limit, the directory limit or an unreadable block merely leaves the index incomplete.
DirectoryScope build_volume_dir_index(const std::string& root, const NtfsVolume& volume,
    std::chrono::nanoseconds budget, bool include_deleted, bool no_time_limit, bool relaxed_noise,
    devices::ScanProgressSink& progress, const NtfsScanEnvironment& environment)
{
    const MftReader& mft = *volume.mft;
    DirectoryScope scope;
    scope.path = root;
    std::uint64_t frn = root_directory_frn;
    std::uint64_t file_ref = root_directory_frn;
    if (const auto id = query_folder_file_id(environment, volume, root)) {
        frn = id->frn;
        file_ref = id->file_ref;
    }
    scope.dir_frns.insert(frn);
    scope.dir_frns.insert(frn_of(file_ref));
    scope.dir_map[frn] = DirectoryMapEntry { root_directory_frn, "" };

    const ScanDeadline deadline = environment.deadline(environment.now(), budget);
    // Blocks past the $MFT's end hold nothing, and the last one is cut at the end so that its records are read.
    std::uint64_t const bound = std::min(index_record_bound, mft.record_count());
    // The reads are spread over workers, but blocks are consumed here in ascending order, so the
    // order of insertion does not depend on thread timing.
    IndexBlocks blocks(mft, bound, default_worker_count());
    for (std::uint64_t k = 0; k < index_blocks; ++k) {
        if (scope.dir_frns.size() >= volume_index_dir_limit)
            break;
        if (!no_time_limit && deadline.passed())
            break;
        // Reported at blocks 0, 16, 32 and so on; the fraction is of the full 1024 blocks, so a
        // small volume ends well before 1.
        if (k % index_progress_every_blocks == 0)
            progress.emit_scan_progress(devices::progress_fraction(k, index_blocks),
                fmt::format("Building volume directory FRN index {}/{} ({} directories)", k, index_blocks,
                    scope.dir_frns.size()));
        // Upholds the precondition of block(): with a bound of 10000, k = 3 starts at 12288 and
        // ends the loop.
        if (k * index_block_records >= bound)
            break;
        const auto& block = blocks.block(k);
        if (!block)
            continue;
        for (const IndexedDirectory& directory : *block) {
            // Repeated per directory, since one block can hold up to 4096 of them and would
            // overshoot the limit checked above.
            if (scope.dir_frns.size() >= volume_index_dir_limit)
                break;
            std::uint64_t const n = directory.record;
            if (directory.in_use) {
                scope.dir_frns.insert(n);
            } else {
                // Skips the names as well, so dir_map gets no entry from a deleted directory that
                // is not in the set.
                if (!include_deleted)
                    continue;
                scope.dir_frns.insert(n);
                scope.deleted_dirs.insert(n);
            }
            // A directory record can hold several names, for instance a long and a short one; each
            // usable one is handed to update_dir_map.
            for (const FileNamePair& pair : directory.names) {
                if (pair.name.empty() || is_dot_name(pair.name))
                    continue;
                update_dir_map(scope.dir_map, n, pair.parent, pair.name);
            }
        }
    }
    // Has to come before parent_match_frns is built, because it works on the directory set that is
    // derived from.
    if (include_deleted)
        complete_deleted_folder_names(mft, frn, scope.dir_frns, scope.dir_map, scope.deleted_dirs, progress);
    scope.parent_match_frns = scope_set_with(scope.dir_frns.lookup(), frn, file_ref);
    scope.folder_frn = frn;
    scope.folder_file_id = file_ref;
    scope.strict = false;
    scope.relaxed_noise = relaxed_noise;
    return scope;
}

// Folds an unopenable volume and a failed file-id query into the same empty result, so callers
// cannot tell them apart.
std::optional<DirectoryScope> open_scope_volume(
    const std::string& folder_path, char letter, const NtfsScanEnvironment& environment)
{
    const auto volume = environment.open_volume(letter);
    if (!volume)
        return std::nullopt;
    auto scope = build_dir_frn_map(folder_path, *volume, environment);
    if (!scope)
        return std::nullopt;
    return std::move(*scope);
}

} // namespace quillmar::ntfs
