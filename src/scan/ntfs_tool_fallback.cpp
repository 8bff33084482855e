// fls and icat in place of the NTFS engine.
#include "scan/ntfs_tool_fallback.h"

#include <filesystem>

#include "devices/scan_source.h"
#include "foundation/tool_config_file.h"
#include "index/path_forms.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/scan_tools.h"
#include "tools/fls_runners.h"
#include "tools/icat_runners.h"
#include "tools/tool_arguments.h"

namespace quillmar::scan {

namespace {

// Asks fls for the deleted entries of a volume and has icat write each wanted file to disk before
// the tree entry that points at it is added. Data runs from the listing through the folder filter
// and a file name made from the entry's address to the export and the index. A missing tool or a
// failed listing ends with 0 and a failed export costs one entry, while a cancel, a working folder
// error or an index error ends the pass.
constexpr std::string_view export_folder_name = "ntfs_deleted";

} // namespace

foundation::AppResult<std::uint64_t> ntfs_tool_fallback(ScanContext& context, const FolderBranch& branch)
{
    const foundation::ToolConfig table = foundation::effective_tool_config();
    const auto fls = find_fls(table);
    const auto icat = fls ? find_icat(table) : std::nullopt;
    if (!fls || !icat)
        return 0;
    const std::string device = devices::volume_device_path(std::string(1, branch.letter));
    const auto entries = tools::fls_list_ntfs(*fls, device);
    if (!entries) {
        emit_scan_progress(context, branch.task_id, 0.70, "Fallback scan unavailable, skipped", Persist::Yes);
        return 0;
    }

    const std::filesystem::path work_folder = TRY(task_work_folder(branch.task_id));
    const std::filesystem::path export_folder = work_folder / export_folder_name;
    std::uint64_t added = 0;
    for (const tools::FlsEntry& entry : *entries) {
        if (entry.is_dir)
            continue;
        TRY_VOID(pause_gate(context, branch.task_id));
        // No path means the entry is not wanted for this folder; the file name is then not asked
        // for, and the one test below covers both cases.
        const auto path = fls_file_below(branch, entry);
        const auto file_name = path ? tools::tsk_inode_file_name(entry.inode) : std::nullopt;
        if (!file_name)
            continue;
        const std::filesystem::path exported = export_folder / *file_name;
        // The export comes first, so an entry whose content could not be written never reaches the
        // tree or the count.
        if (!tools::icat_to_file(
                *icat, "ntfs", device, tools::SectorOffset {}, entry.inode, exported, context.routes.export_route))
            continue;
        TRY(add_to_tree(context, branch.task_id, [&](index::TreeWriter& writer) {
            return writer.add_disk_file(
                index::tree_path_from_windows(*path), exported.string(), true, entry.inode, false);
        }));
        ++added;
    }
    return added;
}

} // namespace quillmar::scan
