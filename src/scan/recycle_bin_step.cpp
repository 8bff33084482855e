// Recycle Bin items into the index.
#include "scan/recycle_bin_step.h"

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "devices/scan_source.h"
#include "index/path_forms.h"
#include "index/tree_writer.h"
#include "ntfs/recycle_bin.h"
#include "platform/folder_listing.h"
#include "scan/disk_file_place.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"

namespace quillmar::scan {

namespace {

// A deleted folder in the bin is walked this deep at most; the bin's own folders nest far less.
constexpr std::size_t max_folder_depth = 64;

// One file found by the walk: relative is appended to the item's tree path, while native is where
// its bytes lie in the bin.
struct FolderFile {
    std::string relative; ///< '/'-separated below the folder
    std::string native;
};

// The regular files below a deleted folder's "$R" copy: a folder's own files in listing order, then its
// subfolders' in listing order. Links are not followed and the walk stays on the folder's file system.
std::vector<FolderFile> files_below(const std::string& folder, std::uint64_t device_id)
{
    struct Level {
        std::string relative;
        std::string native;
        std::size_t depth;
    };
    std::vector<FolderFile> files;
    // An explicit stack replaces recursion. The deleted folder itself starts at depth 0 with an
    // empty relative path, so its direct files get bare names without a leading '/'.
    std::vector<Level> pending { { "", folder, 0 } };
    while (!pending.empty()) {
        const Level level = std::move(pending.back());
        pending.pop_back();
        const auto entries = platform::list_folder_entries(level.native);
        // A folder that cannot be listed is passed over, and files found elsewhere in the item are
        // kept.
        if (!entries)
            continue;
        std::vector<Level> subfolders;
        for (const platform::ListedEntry& entry : *entries) {
            const std::string relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
            const std::string native = level.native + "/" + entry.name;
            // Entries that are neither File nor Folder match no branch and are dropped. A folder
            // at depth 62 still queues its subfolders at 63; those are read for files, but 63 + 1
            // is not below 64, so nothing deeper is queued.
            if (entry.kind == platform::EntryKind::File)
                files.push_back({ relative, native });
            else if (entry.kind == platform::EntryKind::Folder && entry.device_id == device_id
                && level.depth + 1 < max_folder_depth)
                subfolders.push_back({ relative, native, level.depth + 1 });
        }
        // The stack is popped from the back, so subfolders go on in reverse: for a, b, c the push
        // order is c, b, a, and a with everything below it is read before b.
        pending.insert(
            pending.end(), std::make_move_iterator(subfolders.rbegin()), std::make_move_iterator(subfolders.rend()));
    }
    return files;
}

// The name is shown in a progress text, so an empty or invalid UTF-8 name becomes "?".
std::string example_name(const std::string& deleted_path)
{
    const std::string_view name = core::path_file_name(deleted_path);
    if (name.empty() || !core::is_valid_utf8(name))
        return "?";
    return std::string(name);
}

// Adds one item; returns the number of files added.
foundation::AppResult<std::uint64_t> add_item(
    index::TreeWriter& writer, const RecycleBinItem& item, bool virtual_roots, const platform::DriveTable& table)
{
    std::string tree_path = index::tree_path_from_windows(item.deleted_path);
    if (virtual_roots)
        tree_path = "/Recycle Bin" + tree_path;
    const std::string data = place_disk_file(item.data_path, table).disk_path;
    const auto entry = platform::describe_entry(data);
    // When the data entry cannot be described, the item takes the single-file path below. A folder
    // without files adds nothing and returns 0.
    if (entry && entry->kind == platform::EntryKind::Folder) {
        std::uint64_t added = 0;
        for (const FolderFile& file : files_below(data, entry->device_id)) {
            TRY(writer.add_disk_file(tree_path + "/" + file.relative, file.native, true, std::nullopt, false));
            ++added;
        }
        return added;
    }
    TRY(writer.add_disk_file(tree_path, data, true, std::nullopt, false));
    return 1;
}

} // namespace

// Fetches the drive's items once, narrows them to the path if needed, then indexes them one at a
// time. Finding nothing is a normal result of 0, not an error.
foundation::AppResult<std::uint64_t> scan_recycle_bin_step(ScanContext& context, const std::string& task_id,
    const std::string& path, bool whole_drive, bool virtual_roots, devices::ProgressBand band)
{
    auto send = [&](double fraction, const std::string& text) {
        emit_scan_progress(context, task_id, fraction, text, Persist::Yes);
    };
    const auto letter = devices::drive_letter_of_path_canonical(path);
    if (!letter) {
        send(band.lo,
            "Cannot identify drive letter, skipping Recycle Bin (use path with drive letter, e.g., D:\\folder)");
        return 0;
    }
    send(band.lo, "Scanning Recycle Bin (files deleted via Delete key)...");

    std::vector<RecycleBinItem> drive_items;
    // An unset route leaves the list empty; calling an empty std::function would throw.
    if (context.routes.recycle_bin_scan)
        drive_items = context.routes.recycle_bin_scan(*letter);
    const std::vector<RecycleBinItem> items = whole_drive ? drive_items : ntfs::recycle_items_under(drive_items, path);

    const auto table = platform::current_drive_table();
    const std::size_t total = std::max<std::size_t>(items.size(), 1);
    std::uint64_t added = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The gate runs before the store lock is taken, so a paused scan does not keep the store
        // from other threads.
        TRY_VOID(pause_gate(context, task_id));
        {
            // The lock is held for one item only. The writer works on the guarded store, so it is
            // made anew under each lock and ends before the guard does.
            auto guard = lock_store_for_scan(context.store);
            index::TreeWriter writer = index::new_tree_writer(*guard, task_id);
            TRY(writer.tree_root_node(index::scan_results_root_name));
            added += TRY(add_item(writer, items[i], virtual_roots, *table));
        }
        // Reports the first item, then every tenth after it, and the last: 25 items give texts for
        // 1, 11, 21 and 25. Item 1 of 25 stands at 0.3 + 0.7 * 0.04 = 0.328 of the band.
        if (i % 10 == 0 || i + 1 == total) {
            const double done = static_cast<double>(i + 1) / static_cast<double>(total);
            send(band.lo + (0.3 + 0.7 * done) * (band.hi - band.lo),
                fmt::format("Recycle Bin {}/{} (example: {})", i + 1, total, example_name(items[i].deleted_path)));
        }
    }
    if (added > 0)
        return added;

    // The test is on the unfiltered list, so a bin that has items but none under the path gets the
    // second text with the drive's full count.
    if (drive_items.empty())
        send(band.hi - 0.01,
            "Failed to read Recycle Bin entries (try running as Administrator, or use Quick Scan on partition/drive)");
    else
        send(band.hi - 0.01,
            fmt::format("Recycle Bin: {} items, 0 matching '{}' (continuing search for permanently deleted files)",
                drive_items.size(), path));
    return 0;
}

} // namespace quillmar::scan
