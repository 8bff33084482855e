// One exFAT folder listed with fls into the index, and the task's fls log files.
#include "scan/fls_layer.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "foundation/log.h"
#include "scan/fls_entry_filters.h"
#include "scan/fls_import.h"
#include "scan/scan_context.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "scan/scan_summary.h"
#include "tools/fls_runners.h"
#include "tools/tool_arguments.h"

namespace quillmar::scan {

// Lists one exFAT folder with fls, writes its deleted entries into the index and returns the
// subfolders, so that the caller can go on down. The work is split in two: the first function runs
// fls and deals with a cut listing, the second filters and writes, and can be called alone with
// entries already at hand. The caller keeps one folder cache across calls; the node named in the
// update event is looked up there. Writing and finding the log share one naming helper, so both
// mean the same file.
foundation::AppResult<FlsLayerResult> import_fls_layer(
    ScanContext& context, const std::string& task_id, const FlsLayerRequest& request, FlsFolderCache& cache)
{
    if (!tools::is_tsk_inode(request.folder_inode))
        return FlsLayerResult {};
    emit_scan_progress(
        context, task_id, 0.0, tools::fls_exfat_command_text(request.device, request.folder_inode, false));
    const auto base = request.folder_path.empty() ? std::nullopt : std::optional<std::string>(request.folder_path);
    tools::FlsListing listing = TRY(tools::fls_list_exfat_dir(
        request.fls_path, request.device, request.folder_inode, false, request.time_limit, request.log_path, base));
    // A cut listing is no error: the names read so far are still imported. The partial mark is set
    // before the import, so it stands even if the writing fails.
    if (listing.end == tools::FlsListingEnd::Cut) {
        foundation::log_warn(scan_log_target,
            "exFAT listing of folder {} ({}) on {} is incomplete: {}; {} names listed; fls standard error: {}",
            request.folder_path.empty() ? "/" : request.folder_path, request.folder_inode, request.device,
            listing.cut_reason, listing.entries.size(),
            listing.standard_error.empty() ? "(none)" : listing.standard_error);
        context.control.mark_partial(task_id, listing.cut_reason);
    }
    return import_listed_folder(context, task_id, request, std::move(listing.entries), cache);
}

foundation::AppResult<FlsLayerResult> import_listed_folder(ScanContext& context, const std::string& task_id,
    const FlsLayerRequest& request, std::vector<tools::FlsEntry> entries, FlsFolderCache& cache)
{
    drop_unusable_fls_entries(entries);
    keep_fls_direct_children(entries, request.folder_path);
    FlsLayerResult result;
    // The subfolders have to be taken before the next step erases the live entries, or the walk
    // would never enter a live folder. They are copies, so the entries can be moved away
    // afterwards.
    result.subfolders = fls_subfolder_items(entries, request.folder_path);
    keep_deleted_fls_entries(entries);
    const FlsImportCounts counts = TRY(import_fls_output(
        context.store, task_id, request.drive_letter, request.under_deleted_root, std::move(entries), cache));
    result.imported = counts.total;
    if (!request.folder_path.empty() && counts.total > 0) {
        // The node can be missing, for instance when the entries were not written below the
        // deleted tree; the event is then sent without one. Its count covers written nodes only:
        // two deleted files beside three live subfolders give 2.
        const auto node = fls_folder_node(request.drive_letter, request.folder_path, cache);
        emit_tree_layer_updated(context, task_id, request.folder_path, counts.total,
            node ? std::optional<std::int64_t>(*node) : std::nullopt);
    }
    return result;
}

namespace {

std::filesystem::path exfat_fls_log_in(const std::filesystem::path& work_folder, char drive_letter)
{
    // Drive 'e' and drive 'E' both give "fls_E_exfat.log".
    return work_folder / fmt::format("fls_{}_exfat.log", core::ascii_upper(drive_letter));
}

} // namespace

foundation::AppResult<std::filesystem::path> exfat_fls_log_path(std::string_view task_id, char drive_letter)
{
    const std::filesystem::path folder = TRY(task_work_folder(task_id));
    return exfat_fls_log_in(folder, drive_letter);
}

std::optional<std::filesystem::path> find_fls_log(std::string_view task_id, char drive_letter)
{
    const auto work_folder = task_work_folder(task_id);
    if (!work_folder)
        return std::nullopt;
    const std::filesystem::path& folder = *work_folder;
    const char letter = core::ascii_upper(drive_letter);
    // The order is the preference. The last two names are tried for every drive, so a search for E
    // can return "fls_H.log" when neither file for E exists.
    const std::array<std::filesystem::path, 4> candidates { exfat_fls_log_in(folder, drive_letter),
        folder / fmt::format("fls_{}.log", letter), folder / "fls_H.log", folder / "fls_h.log" };
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // The error_code overload does not throw; a file that cannot be examined counts as absent
        // and the next name is tried.
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace quillmar::scan
