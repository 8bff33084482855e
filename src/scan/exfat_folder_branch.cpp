// The exFAT folder branch: engine items, fls listing, summary and ending.
#include "scan/exfat_folder_branch.h"

#include <algorithm>

#include <fmt/format.h>

#include "devices/scan_source.h"
#include "foundation/log.h"
#include "foundation/tool_config_file.h"
#include "index/path_forms.h"
#include "scan/exfat_item_place.h"
#include "scan/folder_carving.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "scan/scan_tools.h"
#include "scan/task_progress.h"
#include "tools/fls_runners.h"

namespace quillmar::scan {

namespace {

using namespace std::chrono_literals;
using foundation::AppResult;

// Collects a folder's deleted items from two sources in turn, the context's deep scan engine and
// then an fls listing of the whole volume filtered to the folder, and writes both into the task's
// tree. Each source returns how many nodes it added, and the two counts choose the summary text
// and decide whether a deep scan falls back to carving. A source that is missing or fails counts
// as zero, so the other still gets its turn, while a cancel at the pause gate or an index error
// ends the branch at once.
constexpr auto longest_fls_listing = 90s;
constexpr std::size_t organised_text_every = 8;

// Holds references only, so the context and the branch must outlive it; scan_exfat_folder makes
// one for a single run.
class ExfatFolderBranch {
public:
    ExfatFolderBranch(ScanContext& context, const FolderBranch& branch)
        : m_context(context)
        , m_branch(branch)
    {
    }

    AppResult<void> run()
    {
        emit_mft_phase(m_context, m_branch.task_id, m_branch.folder,
            devices::format_msg("searchingDeleted", { std::to_string(m_branch.limit.count()) }));
        const std::vector<exfat::ExfatFoundItem> items = run_engine();
        const std::uint64_t from_engine = TRY(add_items(items));
        const std::uint64_t from_fls = TRY(add_fls_listing());

        std::string summary;
        // The fls count comes first because its text names both sources: 5 engine items and 3 from
        // fls read as 8 found, with 3 added by the fallback scan.
        if (from_fls > 0)
            summary = fmt::format("Found {} deleted files (fallback scan added {})", from_fls + from_engine, from_fls);
        else if (from_engine > 0)
            summary = fmt::format("Found {} deleted files (candidates {})", from_engine, items.size());
        else
            summary = "No recoverable deleted files found";
        send(0.93, summary);
        // The fallback needs both counts at zero; its result then becomes the branch's own, after
        // the summary has been sent.
        if (m_branch.deep && from_engine + from_fls == 0)
            return fallback_to_deep_scan(m_context, m_branch.task_id, m_branch.folder);
        return {};
    }

private:
    void send(double fraction, const std::string& text, Persist persist = Persist::Yes)
    {
        emit_scan_progress(m_context, m_branch.task_id, fraction, text, persist);
    }

    // The engine's items; its failure is shown and counts as nothing found.
    std::vector<exfat::ExfatFoundItem> run_engine()
    {
        TaskProgress progress(m_context, m_branch.task_id);
        // Starting as a failure lets a missing route take the same path as a failed engine: the
        // text is shown at 0.88 and an empty list is returned.
        core::Result<std::vector<exfat::ExfatFoundItem>> found
            = core::fail(core::ErrorCode::Unsupported, "the exFAT deep scan is not available");
        if (m_context.routes.exfat_deep_scan)
            found = m_context.routes.exfat_deep_scan(
                m_branch.letter, m_branch.folder, m_branch.deep, m_branch.limit, progress);
        if (found)
            return std::move(*found);
        if (found.error().code == core::ErrorCode::AccessDenied)
            send(0.88, "Cannot read disk (Access denied): Please right-click and run Vesko as Administrator");
        else
            send(0.88, fmt::format("Deleted file scan failed: {}", found.error().message));
        return {};
    }

    // Each item under its own hold of the store's lock, so listings get through between them.
    AppResult<std::uint64_t> add_items(const std::vector<exfat::ExfatFoundItem>& items)
    {
        const std::size_t total = items.size();
        std::uint64_t added = 0;
        // Counts from 1 so that i is the number of items done once the item is added, as the
        // progress text and the fraction need it.
        for (std::size_t i = 1; i <= total; ++i) {
            const exfat::ExfatFoundItem& item = items[i - 1];
            // Stands before the write, so a cancel leaves whole items in the tree; those already
            // added stay.
            TRY_VOID(pause_gate(m_context, m_branch.task_id));
            const std::string tree_path = exfat_item_tree_path(item, m_branch.letter, m_branch.deep);
            const std::string key = exfat_source_key(item);
            TRY(add_to_tree(m_context, m_branch.task_id, [&](index::TreeWriter& writer) {
                if (item.is_dir)
                    return writer.add_deleted_folder(tree_path, item.size, key);
                return writer.add_deleted_file(tree_path, std::nullopt, std::nullopt, item.size, key, std::nullopt);
            }));
            ++added;
            // A single item gets no progress text. With 20 items the texts come at 8, 16 and 20,
            // at 0.912, 0.924 and 0.93; the last item reports even when it is no multiple of 8.
            if (total >= 2 && (i % organised_text_every == 0 || i == total)) {
                const double done = static_cast<double>(i) / static_cast<double>(total);
                send(0.90 + 0.03 * done, fmt::format("Organized deleted files {}/{}", i, total), Persist::No);
            }
        }
        return added;
    }

    // The deleted files fls lists below the folder, under their addresses, with the sizes and times fls gives
    // them. A missing fls or a listing that fails adds nothing; one that fls did not finish (its time limit, an exit
    // with an error, a signal) adds what it listed, and the scan ends as partial.
    AppResult<std::uint64_t> add_fls_listing()
    {
        const auto fls = find_fls(foundation::effective_tool_config());
        if (!fls)
            return 0;
        // A folder limit of 300 s gives fls 90 s, one of 60 s stays 60 s.
        const auto limit = std::min<std::chrono::nanoseconds>(m_branch.limit, longest_fls_listing);
        const std::string device = devices::volume_device_path(std::string(1, m_branch.letter));
        // Handed to the listing so that a cancel can reach it while fls is running, when this
        // thread is not at a pause gate.
        const auto cancelled = [this] { return m_context.control.is_cancelled(m_branch.task_id); };
        const auto listing = tools::fls_list_exfat_volume(*fls, device, limit, std::nullopt, cancelled);
        if (!listing)
            return 0;
        // Only a cut listing marks the scan as partial; one ended by a cancel does not. The
        // entries listed before the cut are still added below.
        if (listing->end == tools::FlsListingEnd::Cut) {
            foundation::log_warn(scan_log_target,
                "exFAT listing of {} for {} is incomplete: {}; {} deleted names listed; fls standard error: {}", device,
                m_branch.folder, listing->cut_reason, listing->entries.size(),
                listing->standard_error.empty() ? "(none)" : listing->standard_error);
            m_context.control.mark_partial(m_branch.task_id, listing->cut_reason);
        }
        std::uint64_t added = 0;
        for (const tools::FlsEntry& entry : listing->entries) {
            // The listing covers the whole volume, so entries that give no path below the folder
            // are skipped and not counted.
            const auto path = fls_file_below(m_branch, entry);
            if (!path)
                continue;
            // A deep scan places the file by the layout for nameless files, a quick one at the
            // tree path of its Windows path.
            const std::string tree_path
                = m_branch.deep ? index::nameless_files_path(*path, false) : index::tree_path_from_windows(*path);
            TRY(add_to_tree(m_context, m_branch.task_id, [&](index::TreeWriter& writer) {
                // A size fls did not give is stored as 0. The inode goes where add_items passes
                // its source key, so nodes from the two sources carry different forms of address.
                return writer.add_deleted_file(
                    tree_path, std::nullopt, std::nullopt, entry.size.value_or(0), entry.inode, entry.modified);
            }));
            ++added;
        }
        return added;
    }

    ScanContext& m_context;
    const FolderBranch& m_branch;
};

} // namespace

AppResult<void> scan_exfat_folder(ScanContext& context, const FolderBranch& branch)
{
    return ExfatFolderBranch(context, branch).run();
}

} // namespace quillmar::scan
