// The NTFS folder scan's tool fallback: when the engine delivered nothing, fls lists the volume's deleted entries
// and icat exports those below the folder into the task's working folder, where the index finds them.
#pragma once

#include <cstdint>

#include "foundation/app_error.h"
#include "scan/folder_branch.h"

namespace quillmar::scan {

/// Lists the deleted entries of the folder's volume with fls and exports each file below the folder with icat to
/// "ntfs_deleted/{address}" in the task's working folder (entries without a Sleuth Kit address are skipped), then
/// adds it as a deleted file at the tree path of its volume path with the address as inode and the export as
/// recoverable path. Nothing happens without fls or icat; a failing listing sends "Fallback scan unavailable,
/// skipped" at 0.70; a failing export skips the entry. Pause gate before each file entry. Returns the number added,
/// Cancelled, or an index error (what was added before stays).
[[nodiscard]] foundation::AppResult<std::uint64_t> ntfs_tool_fallback(ScanContext& context, const FolderBranch& branch);

} // namespace quillmar::scan
