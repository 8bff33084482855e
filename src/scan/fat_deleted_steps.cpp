// The FAT volume roads' deleted-entry and fls steps.
#include "scan/fat_deleted_steps.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/key_number.h"
#include "foundation/tool_config_file.h"
#include "index/batch_writers.h"
#include "index/path_forms.h"
#include "scan/fat_entries.h"
#include "scan/fls_import.h"
#include "scan/fls_orphans.h"
#include "scan/folder_branch.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_tools.h"
#include "scan/task_progress.h"
#include "tools/fls_runners.h"
#include "tools/scan_path.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;

// The pause gate is passed before each batch, so a pause or cancel waits for at most 200 files to
// be added.
constexpr std::size_t fls_batch = 200;

// The engine's entries; a failure is told and counts as none.
std::vector<fat::FatFoundItem> run_engine(ScanContext& context, const std::string& task_id, const FatEntryScan& scan)
{
    fat::FatScanOptions options;
    options.orphan_scan = scan.orphan_chains;
    // Without a limit from the caller, the default in FatScanOptions stays in force.
    if (scan.time_limit)
        options.time_limit = *scan.time_limit;
    // The lambda holds a reference to the context's clock, so options must not outlive the
    // context.
    options.clock = [&clock = context.clock] { return clock.now(); };
    TaskProgress progress(context, task_id);
    // Starting as a failure sends a context without a fat_volume_scan route down the same error
    // path as a scan that failed.
    core::Result<std::vector<fat::FatFoundItem>> found
        = core::fail(core::ErrorCode::Unsupported, "the FAT volume scan is not available");
    if (context.routes.fat_volume_scan)
        found = context.routes.fat_volume_scan(scan.letter, scan.image_path, options, scan.band, progress);
    if (found)
        return std::move(*found);
    // The image is tested first, so a denied read of an image gets the mirror text and not the
    // advice to run as administrator, which is meant for the live volume.
    std::string text;
    if (scan.image_path)
        text = devices::format_msg("fatMirrorFailed", { found.error().message });
    else if (found.error().code == core::ErrorCode::AccessDenied)
        text = "Cannot read FAT volume (Access denied): Please right-click and run Vesko as Administrator";
    else
        text = fmt::format("FAT scan failed: {}", found.error().message);
    emit_scan_progress(context, task_id, scan.band.lo, text, Persist::Yes);
    return {};
}

} // namespace

AppResult<FatEngineIndexed> index_fat_deleted_from_mirror(
    ScanContext& context, const std::string& task_id, const FatEntryScan& scan)
{
    // The engine runs before the store is locked, so a long scan does not hold the lock.
    const std::vector<fat::FatFoundItem> items = run_engine(context, task_id, scan);
    if (items.empty())
        return FatEngineIndexed {};
    // A cancel noticed here returns before anything is written to the index.
    TRY_VOID(pause_gate(context, task_id));
    const std::vector<index::FatDeletedEntry> entries = fat_deleted_entries(items);
    FatEngineIndexed indexed;
    {
        // The guard lives only in this block, so the lock is released before progress is sent, and
        // also when TRY returns early.
        auto guard = lock_store_for_scan(context.store);
        indexed.added = TRY(index::index_fat32_batch(*guard, task_id, entries, scan.under_lost_files));
    }
    for (const fat::FatFoundItem& item : items) {
        // Address 0 marks an item without a directory entry. Putting it in the set would make
        // index_fat_with_fls pass over a listed file whose address parses as 0.
        if (item.entry_address != 0)
            indexed.entry_addresses.insert(item.entry_address);
    }
    if (items.size() >= 2) {
        const std::string found = std::to_string(items.size());
        emit_scan_progress(context, task_id, scan.band.hi, devices::format_msg("indexedFatDeleted", { found, found }));
    }
    return indexed;
}

AppResult<std::uint64_t> index_fat_with_fls(ScanContext& context, const std::string& task_id, const std::string& device,
    char letter, devices::ProgressBand band, bool under_lost_files,
    const std::unordered_set<std::uint64_t>& engine_addresses)
{
    const auto fls = find_fls(foundation::effective_tool_config());
    if (!fls)
        return 0;
    emit_scan_progress(context, task_id, band.lo, "FAT volume fls indexing...");
    auto listed = tools::fls_list_fat(*fls, device);
    // The engine's copy of a file has its size and data location; the listing's would be a second node for the
    // same directory entry, without either.
    const auto is_engine_entry = [&](const tools::FlsEntry& entry) {
        // An address that does not parse as a number matches nothing in the set, so its entry is
        // kept.
        const auto address = core::parse_key_number<std::uint64_t>(entry.inode);
        return address && engine_addresses.contains(*address);
    };
    std::vector<tools::FlsEntry> files;
    std::vector<tools::FlsEntry> orphans;
    // After a failed listing both vectors stay empty, so the steps below do nothing and 0 is
    // returned.
    if (listed) {
        // Taken before the copy into files, so that orphans are placed by import_fls_orphans and
        // not by their listed path.
        orphans = take_fls_orphans(*listed);
        std::erase_if(orphans, is_engine_entry);
        std::copy_if(listed->begin(), listed->end(), std::back_inserter(files),
            [&](const tools::FlsEntry& entry) { return !entry.is_dir && !is_engine_entry(entry); });
    }
    std::uint64_t added = 0;
    for (std::size_t first = 0; first < files.size(); first += fls_batch) {
        TRY_VOID(pause_gate(context, task_id));
        // The last batch may be short: 450 files give the ranges 0 to 200, 200 to 400 and 400 to
        // 450.
        const std::size_t last = std::min(first + fls_batch, files.size());
        const auto add_batch = [&](index::TreeWriter& writer) -> AppResult<void> {
            for (std::size_t i = first; i < last; ++i) {
                const tools::FlsEntry& entry = files[i];
                const std::string windows_path = tools::normalize_scan_path(letter, entry.path, entry.name);
                const std::string tree_path
                    = (under_lost_files ? "/Lost Files" : "") + index::tree_path_from_windows(windows_path);
                // A file listed without a size is added with size 0.
                TRY(writer.add_deleted_file(
                    tree_path, std::nullopt, std::nullopt, entry.size.value_or(0), entry.inode, entry.modified));
                ++added;
            }
            return {};
        };
        TRY_VOID(add_to_tree(context, task_id, add_batch));
    }
    // Files whose folder no longer names them, below the drive's lost-path root as the exFAT road places them.
    if (!orphans.empty()) {
        // Needed even after the loop, which passes no gate when files is empty.
        TRY_VOID(pause_gate(context, task_id));
        FlsFolderCache cache;
        // Only the files count is added, so folders made for the orphans do not raise the total.
        added += TRY(import_fls_orphans(context.store, task_id, letter, std::move(orphans), cache)).files;
    }
    if (added > 0)
        emit_scan_progress(
            context, task_id, band.hi, devices::format_msg("tskFatIndexed", { std::to_string(added) }), Persist::Yes);
    return added;
}

} // namespace quillmar::scan
