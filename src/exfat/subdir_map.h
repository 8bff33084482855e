// What deleted folders' directory clusters tell of their content: for a (first cluster, name) pair, the deepest
// path under which the entry was seen. Items move to that path, and folders the map knows but the list lacks are
// added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/entries.h"
#include "exfat/root_neighbour.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// Keyed by first cluster and ASCII-upper-cased name; iterates in the order keys were first inserted, so the
/// folders added from it come in the same order on every run.
class SubdirMap {
public:
    struct Entry {
        std::uint32_t first_cluster { 0 };
        std::string upper_name;
        std::string path;
        bool is_dir { false }; ///< offered as a folder at least once
    };

    /// Keeps the deepest path offered for the key (most components); the first of equally deep offers stays.
    void insert(std::uint32_t first_cluster, std::string_view name, std::string path, bool is_dir);
    /// The path stored for the key, or null.
    [[nodiscard]] const std::string* find(std::uint32_t first_cluster, std::string_view name) const;
    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

/// Enters every plausibly named deleted set of buffer whose first cluster lies above bound (a bound of 0 counts as
/// 1) under parent_path joined with its name, files and folders alike.
void register_subdirs_in_cluster(core::Bytes buffer, std::string_view parent_path, std::uint32_t bound, SubdirMap& map);

/// Learns from the directory data of the listed folders (deepest first) which entries lived in them; blank
/// root-level folders named in names have the clusters around their first cluster searched for residue.
/// Root-level folders not in a non-empty names set are passed over.
[[nodiscard]] SubdirMap build_subdir_map(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names);

/// Appends a deleted folder item (upper-cased name, one cluster) for every entry of the map whose cluster starts
/// like a directory and that the list does not yet hold as a folder of that cluster and name.
void add_subdir_folder_items(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    std::vector<ExfatFoundItem>& items, const SubdirMap& map);

/// Moves items to the path the map knows for them when that path is plausible and either shallower than theirs or
/// theirs is implausible.
void apply_subdir_map_paths(std::vector<ExfatFoundItem>& items, const SubdirMap& map);

} // namespace quillmar::exfat
