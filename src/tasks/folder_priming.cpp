// fls priming of one exFAT folder.
#include "tasks/folder_priming.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "foundation/tool_config_file.h"
#include "foundation/tool_location.h"
#include "index/path_forms.h"
#include "index/tree_writer.h"
#include "platform/device_paths.h"
#include "scan/fls_layer.h"
#include "scan/scan_events.h"
#include "tools/fls_runners.h"
#include "tools/tool_arguments.h"

namespace quillmar::tasks {

namespace {

using foundation::AppError;
using foundation::AppResult;

// Turns a tree node into a drive letter and a folder path on that drive, finds the folder's inode
// and runs the fls layer import on it. The node's tree path and stored inode come from the task
// store; a relative path given by the caller replaces the one derived from the tree path, while
// the letter comes from the tree path either way. Each store helper takes its own lock and drops
// it on return, so none of these locks is held during the fls lookup or the import. An error ends
// the run early, except in the closing chain repair, whose result is dropped.
struct FolderPlace {
    char letter { 'E' };
    std::string rel_path;
};

// The node's tree path, read under its own read lock.
AppResult<std::string> node_tree_path(const TaskManager& manager, std::string_view task_id, std::uint64_t node_id)
{
    const auto guard = manager.store().read();
    if (!guard)
        return core::failure(scan::db_lock_unavailable());
    // Two layers of result: an error is a failed lookup, an empty optional a node that is not
    // there.
    const auto path = (*guard)->dir_node_path(task_id, node_id);
    if (!path)
        return core::failure(path.error());
    if (!*path)
        return core::failure(AppError::other("Directory node does not exist"));
    return **path;
}

// An empty optional is a valid answer here, not an error; the caller then resolves the folder by
// its path.
AppResult<std::optional<std::string>> node_inode(
    const TaskManager& manager, std::string_view task_id, std::uint64_t node_id)
{
    const auto guard = manager.store().read();
    if (!guard)
        return core::failure(scan::db_lock_unavailable());
    return (*guard)->dir_node_inode(task_id, node_id);
}

// '\' as '/', blanks at both ends and every leading '/' removed; a trailing '/' stays.
std::string normalized_rel_path(std::string_view text)
{
    std::string slashed(text);
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    std::string_view trimmed = core::trim_white_space(slashed);
    while (trimmed.starts_with('/'))
        trimmed.remove_prefix(1);
    return std::string(trimmed);
}

AppResult<FolderPlace> folder_place(std::string_view tree_path, const std::optional<std::string>& rel_path)
{
    // A blank path counts as absent. A given one needs only a drive letter in the tree path, not a
    // place under Deleted; "\" passes this test and normalizes to an empty path.
    if (rel_path && !core::trim_white_space(*rel_path).empty()) {
        const auto letter = index::drive_letter_of_tree_path(tree_path);
        if (!letter)
            return core::failure(AppError::other("Cannot parse drive letter from directory path"));
        return FolderPlace { *letter, normalized_rel_path(*rel_path) };
    }
    const auto place = index::exfat_folder_drive_path(tree_path);
    if (!place)
        return core::failure(AppError::other(fmt::format(
            "Only supports exFAT directories under /Lost Files/<drive>/Deleted/ (current: {})", tree_path)));
    return FolderPlace { place->first, place->second };
}

AppResult<std::filesystem::path> locate_fls()
{
    const foundation::ToolConfig table = foundation::build_tool_table(foundation::load_tool_config());
    auto fls = foundation::locate_tool(table.fls, foundation::fls_candidates);
    if (!fls)
        return core::failure(AppError::tool_not_found("fls (TSK)"));
    return std::move(*fls);
}

// Completes the folder chain above the new entries; a poisoned lock only skips it.
void repair_folder_chain(const TaskManager& manager, std::string_view task_id)
{
    auto guard = manager.store().write();
    if (guard)
        (void)index::ensure_dir_chain(**guard, task_id);
}

} // namespace

AppResult<std::uint64_t> fls_exfat_prime_folder_body(const TaskManager& manager, std::string_view task_id,
    std::uint64_t node_id, const std::optional<std::string>& rel_path)
{
    auto context = manager.scan_context();
    const std::string tree_path = TRY(node_tree_path(manager, task_id, node_id));
    const FolderPlace place = TRY(folder_place(tree_path, rel_path));
    // An empty path, as "/" gives, ends with zero imported entries before fls is even located.
    if (place.rel_path.empty())
        return 0;

    const std::filesystem::path fls = TRY(locate_fls());
    // The letter is a single char without a terminator, so its length is passed explicitly.
    const std::string device
        = platform::normalize_volume_device_path(platform::volume_device_path({ &place.letter, 1 }));
    const auto log_path = scan::find_fls_log(task_id, place.letter);
    const std::optional<std::string> inode = TRY(node_inode(manager, task_id, node_id));

    std::string folder_inode;
    // A stored inode that is_tsk_inode rejects is treated like a missing one.
    if (inode && tools::is_tsk_inode(*inode)) {
        folder_inode = *inode;
    } else {
        scan::emit_scan_message(context, task_id,
            fmt::format("Directory has no inode, locating via path segments with fls: {}", place.rel_path));
        auto resolved = TRY(tools::fls_resolve_dir_path(fls, device, place.rel_path, priming_fls_limit));
        folder_inode = std::move(resolved.first);
    }

    const auto& import = context.routes.fls_layer_import;
    if (!import)
        return core::failure(scan::route_unavailable("the fls layer import"));
    scan::FlsLayerRequest request;
    request.drive_letter = place.letter;
    request.device = device;
    request.fls_path = fls;
    request.folder_inode = folder_inode;
    request.folder_path = place.rel_path;
    request.under_deleted_root = true;
    request.time_limit = priming_fls_limit;
    request.log_path = log_path;
    // Lives for this call only, so nothing cached carries over to another priming.
    scan::FlsFolderCache cache;
    const std::string id(task_id);
    const scan::FlsLayerResult imported = TRY(import(context, id, request, cache));

    // With nothing imported there are no new entries to link, so the write lock is not taken.
    if (imported.imported != 0)
        repair_folder_chain(manager, task_id);
    return imported.imported;
}

} // namespace quillmar::tasks
