// exFAT entry sets and found items: the two records every exFAT search ends in, the file-name entry decoder,
// the gate through which sets become items, and the plausibility tests of the final list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// The decoded content of one directory entry set, or of the remains of one.
struct ExfatEntrySet {
    std::string name; ///< decoded name (UTF-8); may be empty
    std::uint64_t size { 0 }; ///< data length in bytes from the stream extension
    std::uint32_t first_cluster { 0 };
    bool deleted { false }; ///< the File entry (or the remains' name entry) is marked deleted
    bool stale { false }; ///< not live: deleted, a name entry marked deleted, or pieced together
    bool is_dir { false };
    bool no_fat_chain { false };
    /// ValidDataLength from the stream extension: how much of the data the file wrote; absent without a stream.
    std::optional<std::uint64_t> valid_size {};

    bool is_live() const { return !deleted && !stale; }
};

enum class ExfatItemStatus : std::uint8_t { Del = 0, Broken = 1, Lost = 2, Coil = 3 };

/// "del", "broken", "lost" or "coil".
[[nodiscard]] std::string_view exfat_status_text(ExfatItemStatus status);

/// One file or folder a scan reports.
struct ExfatFoundItem {
    std::string path; ///< parent path joined with the name's path component
    std::string name; ///< the decoded or made-up name, unchanged
    std::uint64_t size { 0 };
    std::uint32_t first_cluster { 0 }; ///< 0 or 1 when unknown
    std::uint32_t offset { 0 }; ///< bytes of the first cluster before the data
    bool no_fat_chain { false };
    bool named { false };
    bool nameless { true };
    bool is_dir { false };
    ExfatItemStatus status { ExfatItemStatus::Del };
    /// The valid data length of the entry set the item came from; absent when none told it (all data then).
    std::optional<std::uint64_t> valid_size {};
};

/// What a live entry set names, by its first cluster.
struct ExfatLiveData {
    std::uint64_t size { 0 };
    bool is_dir { false };
};
using ExfatLiveSets = std::unordered_map<std::uint32_t, ExfatLiveData>;

/// Whether a set that is not in use names a live set's data: the first cluster of a live folder, or of a live file
/// of the same size. That is the set a rename or a move left behind; a deleted file whose first cluster a new file
/// of another size took over is a deleted file still.
[[nodiscard]] bool exfat_is_former_set(
    const ExfatLiveSets& live, std::uint32_t first_cluster, std::uint64_t size, bool is_dir);

/// What one scan collects: the items in the order added, their de-duplication keys, and the data and paths of the
/// live entry sets the directory pass has seen (never reported as deleted).
struct ExfatFoundItems {
    std::vector<ExfatFoundItem> items;
    std::unordered_set<std::string> keys;
    ExfatLiveSets live_sets; ///< the first live set seen for a cluster
    std::unordered_set<std::string> live_paths; ///< ASCII upper case

    /// Whether a residue candidate with this first cluster is the data of a live entry set.
    bool is_live_cluster(std::uint32_t cluster) const { return live_sets.contains(cluster); }
    bool is_former_set(std::uint32_t first_cluster, std::uint64_t size, bool is_dir) const
    {
        return exfat_is_former_set(live_sets, first_cluster, size, is_dir);
    }
    void add_live_data(std::uint32_t first_cluster, ExfatLiveData data) { live_sets.try_emplace(first_cluster, data); }
    /// Whether a residue candidate's path is that of a live entry (its name paired with some other stream).
    bool is_live_path(std::string_view path) const;
    void add_live_path(std::string_view path);
};

/// The decoded name part of one File name entry and whether it is marked deleted.
struct ExfatNamePart {
    bool deleted { false };
    std::string name;
};

/// Decodes one 32-byte File name entry (fewer bytes give a deleted-false, empty part): deleted when a 0x05, 0x40 or
/// 0x41 type has its in-use bit clear or when the first unit is U+00E5; units up to the first 0, leading 0x0005 and
/// 0x00E5 units dropped, unpaired surrogates as U+FFFD.
[[nodiscard]] ExfatNamePart decode_exfat_name_entry(core::Bytes entry);

/// Where add_exfat_item may refuse a folder of one cluster.
struct ExfatExclusion {
    bool active { false };
    std::uint32_t cluster { 0 };
};

/// Appends at most one item for the set under parent_path: naming, scope test, de-duplication and, in strict mode,
/// the plausibility limits (geometry required). Refusals are silent.
/// Residue routes pass ExfatItemOrigin::Residue: candidates whose first cluster or path belongs to a live entry set are
/// refused.
enum class ExfatItemOrigin { EntrySet, Residue };

void add_exfat_item(const ExfatEntrySet& set, std::string_view parent_path, std::optional<std::string_view> scope,
    ExfatItemStatus status, ExfatFoundItems& found, const ExfatGeometry* geometry, bool strict,
    ExfatExclusion exclusion = {}, ExfatItemOrigin origin = ExfatItemOrigin::EntrySet);

/// Whether the path lies in (or is) the scope folder, trailing separators ignored, full Unicode upper case.
[[nodiscard]] bool exfat_name_in_scope(std::string_view path, std::string_view scope);

/// Whether a name is one a real file could bear and not one the engine makes up.
[[nodiscard]] bool exfat_name_is_plausible(std::string_view name);

/// Fewer than 23 components and at most one adjacent repeat (ASCII case-insensitive, equal byte lengths).
[[nodiscard]] bool exfat_path_is_plausible(std::string_view path);

/// Whether the file name equals its parent's, or any two adjacent components are equal.
[[nodiscard]] bool exfat_path_repeats_name(std::string_view path);

/// Whether a file's size fits what the deep scan trusts: 1 byte to 256 MiB, and at most 4096 clusters (unless a
/// cluster is 2^52 bytes or more).
[[nodiscard]] bool exfat_size_is_plausible(const ExfatGeometry& geometry, std::uint64_t size_bytes);

/// The cluster, path and size part of the final test: a valid first cluster, a plausible path of at most 48
/// components, and a plausible size unless a folder.
[[nodiscard]] bool exfat_item_extent_plausible(const ExfatGeometry& geometry, const ExfatFoundItem& item);

/// The final acceptance test of a found item: a named del item with a plausible name and extent.
[[nodiscard]] bool exfat_item_plausible(const ExfatGeometry& geometry, const ExfatFoundItem& item);

/// Removes looping folders and deeper copies of files that also lie directly in the scope folder.
void drop_shadowed_exfat_items(std::vector<ExfatFoundItem>& items, std::string_view scope_path);

} // namespace quillmar::exfat
