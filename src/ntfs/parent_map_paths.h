// Paths of deleted entries rebuilt from their parent chain in a directory map, and the lost folder for entries
// whose chain breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/deleted_entry.h"
#include "ntfs/frn.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

/// The folder below the scope that holds entries whose parent chain is lost.
constexpr std::string_view lost_folder_name = "$VeskoLost";
/// A walk from an entry to its anchor takes at most this many map lookups.
constexpr std::size_t parent_walk_limit = 64;

/// True when the text, or its lossy UTF-8 form (the same answer), holds the lost folder's name anywhere.
[[nodiscard]] bool contains_lost_folder_name(std::string_view text);

/// A list of path components given leaf first, as a new list root first.
[[nodiscard]] std::vector<std::string> reverse_components(const std::vector<std::string>& leaf_first);

/// The path of the entry: root joined with the names of its parent chain (topmost first) and its own name, when
/// the chain reaches the anchor within 63 lookups. With relaxed, a chain broken after at least one directory
/// gives the part found. None otherwise, and when a name on the way cannot be made a safe component.
[[nodiscard]] std::optional<std::string> build_path_from_parent_map(const RecordNameEntry& entry, std::string_view root,
    std::uint64_t anchor, const DirectoryMap& directories, bool relaxed);

/// The entry for one name of a record: its rebuilt path, or with relaxed a path below the lost folder
/// (root\$VeskoLost\<parent as 16 hex digits>\name); none when neither gives a path under root.
[[nodiscard]] std::optional<DeletedEntry> lost_folder_path(const RecordNameEntry& entry, std::uint64_t record_number,
    std::string_view root, std::uint64_t anchor, const DirectoryMap& directories, bool relaxed);

/// Gives entries that lie in the lost folder a real path wherever a relaxed walk now finds one. Nothing is
/// added or removed. Returns the positions of the entries given a new path, ascending.
std::vector<std::size_t> place_orphans_in_lost_folder(
    std::vector<DeletedEntry>& entries, std::string_view root, std::uint64_t anchor, const DirectoryMap& directories);

} // namespace quillmar::ntfs
