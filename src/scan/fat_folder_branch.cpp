// The FAT folder branch: engine, indexing, fls supplement, summary and ending.
#include "scan/fat_folder_branch.h"

#include <fmt/format.h>

#include "devices/scan_source.h"
#include "foundation/tool_config_file.h"
#include "index/batch_writers.h"
#include "index/path_forms.h"
#include "scan/fat_entries.h"
#include "scan/fls_import.h"
#include "scan/fls_orphans.h"
#include "scan/folder_carving.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_tools.h"
#include "scan/task_progress.h"
#include "tools/fls_runners.h"

namespace quillmar::scan {

namespace {

using namespace std::chrono_literals;
using foundation::AppResult;

// The engine may take longer than the folder limit the page is shown.
constexpr auto deep_engine_budget = 300s;
constexpr auto quick_engine_budget = 120s;

class FatFolderBranch {
public:
    FatFolderBranch(ScanContext& context, const FolderBranch& branch)
        : m_context(context)
        , m_branch(branch)
    {
    }

    AppResult<void> run()
    {
        emit_mft_phase(m_context, m_branch.task_id, m_branch.folder,
            devices::format_msg("fatDirEntries", { std::to_string(m_branch.limit.count()) }));
        const std::vector<fat::FatFoundItem> items = run_engine();
        std::uint64_t indexed = 0;
        if (!items.empty()) {
            TRY_VOID(pause_gate(m_context, m_branch.task_id));
            const std::vector<index::FatDeletedEntry> entries = fat_deleted_entries(items);
            {
                auto guard = lock_store_for_scan(m_context.store);
                indexed = TRY(index::index_fat32_batch(*guard, m_branch.task_id, entries, m_branch.deep));
            }
            if (items.size() >= 2)
                send(0.93, fmt::format("Indexed FAT deleted items {}/{}", items.size(), items.size()), Persist::No);
        }

        std::string summary;
        if (indexed > 0) {
            summary = fmt::format("FAT permanently deleted: indexed {} (candidates {})", indexed, items.size());
        } else {
            summary = "FAT permanently deleted: no indexable items found";
            if (const std::uint64_t supplemented = add_fls_supplement(); supplemented > 0)
                send(0.92, devices::format_msg("tskFatSupplementary", { std::to_string(supplemented) }));
        }
        send(0.93, summary);
        // What fls added has no data location of its own, so it does not spare the carving.
        if (indexed > 0)
            return {};
        if (m_branch.deep)
            return fallback_to_deep_scan(m_context, m_branch.task_id, m_branch.folder);
        send(0.95, devices::format_msg("fatQuickEmpty"));
        return {};
    }

private:
    void send(double fraction, const std::string& text, Persist persist = Persist::Yes)
    {
        emit_scan_progress(m_context, m_branch.task_id, fraction, text, persist);
    }

    // The engine's items; its failure is shown and counts as nothing found.
    std::vector<fat::FatFoundItem> run_engine()
    {
        fat::FatScanOptions options;
        options.orphan_scan = m_branch.deep;
        options.time_limit = m_branch.deep ? deep_engine_budget : quick_engine_budget;
        options.clock = [&clock = m_context.clock] { return clock.now(); };
        TaskProgress progress(m_context, m_branch.task_id);
        core::Result<std::vector<fat::FatFoundItem>> found
            = core::fail(core::ErrorCode::Unsupported, "the FAT folder scan is not available");
        if (m_context.routes.fat_folder_scan)
            found = m_context.routes.fat_folder_scan(m_branch.letter, m_branch.folder, options, progress);
        if (found)
            return std::move(*found);
        if (found.error().code == core::ErrorCode::AccessDenied)
            send(0.88, "Cannot read FAT volume (Access denied): Please right-click and run Vesko as Administrator");
        else
            send(0.88, fmt::format("FAT scan failed: {}", found.error().message));
        return {};
    }

    // The deleted files fls lists below the folder, added with the sizes and times fls gives them under their
    // addresses, all under one hold of the store's lock. What fls finds only in its orphan folder lay in no folder it
    // knows, so only a scan of the drive's root takes it in, under a second hold, below the lost-path root as the
    // drive's scan places it. A missing fls, a failed listing or a failed addition ends it quietly; returns how many
    // were added.
    std::uint64_t add_fls_supplement()
    {
        const auto fls = find_fls(foundation::effective_tool_config());
        if (!fls)
            return 0;
        auto entries = tools::fls_list_fat(*fls, devices::volume_device_path(std::string(1, m_branch.letter)));
        if (!entries)
            return 0;
        std::vector<tools::FlsEntry> orphans = take_fls_orphans(*entries);
        std::uint64_t added = 0;
        (void)add_to_tree(m_context, m_branch.task_id, [&](index::TreeWriter& writer) -> AppResult<void> {
            for (const tools::FlsEntry& entry : *entries) {
                const auto path = fls_file_below(m_branch, entry);
                if (!path)
                    continue;
                const std::string tree_path
                    = (m_branch.deep ? "/Lost Files" : "") + index::tree_path_from_windows(*path);
                TRY(writer.add_deleted_file(
                    tree_path, std::nullopt, std::nullopt, entry.size.value_or(0), entry.inode, entry.modified));
                ++added;
            }
            return {};
        });
        if (!orphans.empty() && devices::folder_drive_root(m_branch.folder)) {
            FlsFolderCache cache;
            if (const auto counts
                = import_fls_orphans(m_context.store, m_branch.task_id, m_branch.letter, std::move(orphans), cache))
                added += counts->files;
        }
        return added;
    }

    ScanContext& m_context;
    const FolderBranch& m_branch;
};

} // namespace

AppResult<void> scan_fat_folder(ScanContext& context, const FolderBranch& branch)
{
    return FatFolderBranch(context, branch).run();
}

} // namespace quillmar::scan
