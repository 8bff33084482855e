// A whole fls listing of an image written into a task's index, directly below the root: its folders first, parents
// before children, then its files in batches, each file standing on an empty placeholder named by its address,
// through which recovery exports it with icat.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "scan/scan_context.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

/// work/{task id}/tsk (platform::task_placeholder_path): where the placeholders lie. Other "not a task id" for a
/// text that is no core::TaskId.
[[nodiscard]] foundation::AppResult<std::filesystem::path> tsk_placeholder_folder(std::string_view task_id);

/// Folders in one hold of the store's lock, shallower first (ties in listing order), each below its listed parent
/// or the root; then files in batches of 200 with the pause gate before each, "Importing file entries {}/{}" at
/// 0.55 + 0.15 * added / total every 200 and at the end. A file is marked deleted only when fls marks it so; every
/// file keeps its address as inode, and has the size the listing gives (0 when none) and the kind its name gives.
/// Entries whose address names no file are passed over, and so are the volume's own structures
/// (is_volume_structure_entry). Of fls's orphan folder only the deleted files take_fls_orphans keeps are imported,
/// below "/Lost Path". Errors: Cancelled (what was added stays), TaskNotFound, the writer's.
[[nodiscard]] foundation::AppResult<void> import_tsk_listing(
    ScanContext& context, const std::string& task_id, std::vector<tools::FlsEntry> entries);

} // namespace quillmar::scan
