// The Sleuth Kit's virtual folder in a recursive listing: the names fls found outside every folder of the volume.
// Which of them are deleted files worth keeping, and which fls makes up.
#pragma once

#include <string_view>
#include <vector>

#include "tools/fls_parser.h"

namespace quillmar::scan {

/// The folder at the volume's root that fls lists such names in. It is no folder of the volume.
inline constexpr std::string_view fls_orphan_folder = "$OrphanFiles";

/// True for the orphan folder itself and for every entry below it, at any depth.
[[nodiscard]] bool is_in_fls_orphan_folder(const tools::FlsEntry& entry);

/// True for a name fls gives what it found no name for, or a structure of the file system that is no file of the
/// user's: "OrphanFile-{digits}", "$EMPTY_VOLUME_LABEL", "$ALLOC_BITMAP", "$UPCASE_TABLE" and "{label} (Volume
/// Label Entry)".
[[nodiscard]] bool is_made_up_fls_name(std::string_view name);

/// Takes every entry of the orphan folder out of the listing and returns the deleted files among them that no folder
/// of the volume lists: a file (not a folder) marked deleted, with a name of its own, data (a size above 0) and an
/// address that no entry outside the orphan folder has. Their paths become relative to the orphan folder
/// ("/$OrphanFiles/Sub/deep.bin" gives "/Sub/deep.bin"); the order is the listing's.
[[nodiscard]] std::vector<tools::FlsEntry> take_fls_orphans(std::vector<tools::FlsEntry>& entries);

} // namespace quillmar::scan
