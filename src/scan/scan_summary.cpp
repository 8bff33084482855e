// Completion summary counts and text.
#include "scan/scan_summary.h"

#include <algorithm>

#include <fmt/format.h>

#include "devices/scan_progress.h"
#include "platform/app_folders.h"

namespace quillmar::scan {

namespace {

// Turns a task's index into the one-line text that ends its scan. build_scan_summary finds the
// work folder, counts under the store's read lock and formats after releasing it. The counters are
// split into recycle, permanent and carved shares by subtractions that stop at zero, because an
// unsigned wrap would show up as a huge count.
std::uint64_t saturating_minus(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

bool lies_below(std::string_view path, std::string_view folder)
{
    // The slash test keeps siblings apart: "work/t10/a" starts with "work/t1" but is not below it.
    // An empty folder matches nothing, which build_scan_summary relies on.
    return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

foundation::AppResult<core::TaskId> checked_task_id(std::string_view task_id)
{
    auto checked = core::TaskId::parse(task_id);
    if (!checked)
        return core::failure(foundation::AppError::other(fmt::format("not a task id: \"{}\"", task_id)));
    return std::move(*checked);
}

foundation::AppResult<std::filesystem::path> task_work_folder(std::string_view task_id)
{
    const core::TaskId checked = TRY(checked_task_id(task_id));
    return platform::task_work_path(platform::work_dir(), checked);
}

SummaryCounts summary_counts(const index::TaskIndex& index, std::string_view work_folder)
{
    SummaryCounts counts { index.deleted_file_count(), index.deleted_with_inode_count(), index.file_count(), 0 };
    for (const std::uint32_t id : index.files()) {
        const index::IndexNode* node = index.node(id);
        // Nodes with an inode already count as permanent, so skipping them keeps a file out of two
        // shares.
        if (node == nullptr || !node->is_deleted() || node->inode != 0 || node->recoverable_path == 0)
            continue;
        const auto path = index.pool().view_at(node->recoverable_path);
        if (path && lies_below(*path, work_folder))
            ++counts.carved;
    }
    return counts;
}

std::string format_scan_summary(const SummaryCounts& counts)
{
    const std::uint64_t permanent = counts.deleted_with_inode;
    // Capped by what permanent leaves: 5 deleted, 4 with inode and 3 carved give 1 carved and 0
    // recycle.
    const std::uint64_t carved = std::min(counts.carved, saturating_minus(counts.deleted, permanent));
    // With 10 deleted, 4 with inode, 3 carved and 20 files, recycle is 3 and the text
    // "SCAN_COMPLETE|recycle_and_permanent|3|4|20|3".
    const std::uint64_t recycle = saturating_minus(saturating_minus(counts.deleted, permanent), carved);
    std::string_view kind = "no_deleted";
    if (recycle > 0 && permanent > 0)
        kind = "recycle_and_permanent";
    else if (permanent > 0)
        kind = "permanent_only";
    else if (recycle > 0)
        kind = "recycle_only";
    else if (counts.files > 0)
        kind = "carved_found";
    return fmt::format("SCAN_COMPLETE|{}|{}|{}|{}|{}", kind, recycle, permanent, counts.files, carved);
}

std::string format_partial_summary(const SummaryCounts& counts, std::string_view reason)
{
    std::string field(reason);
    // The bar separates fields, so one left in the reason would shift what the reader splits out.
    std::replace(field.begin(), field.end(), '|', '/');
    return devices::format_msg("scanPartial", { std::to_string(counts.files), field });
}

std::string build_scan_summary(
    TaskStoreLock& store, std::string_view task_id, const std::optional<std::string>& partial_reason)
{
    // A text that is no task id has no work folder, so nothing of it counts as carved.
    const auto folder = task_work_folder(task_id);
    const std::string work_folder = folder ? folder->string() : std::string();
    SummaryCounts counts;
    {
        const auto guard = store.read();
        if (!guard)
            return "Scan completed (failed to save status)";
        // Without an index the counts stay zero and the text is
        // "SCAN_COMPLETE|no_deleted|0|0|0|0".
        if (const auto index = (*guard)->find_task_index(task_id))
            counts = summary_counts(**index, work_folder);
    }
    if (partial_reason)
        return format_partial_summary(counts, *partial_reason);
    return format_scan_summary(counts);
}

} // namespace quillmar::scan
