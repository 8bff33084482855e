// Live files into the index, 500 at a time.
#include "scan/live_file_step.h"

#include <algorithm>

#include "index/tree_writer.h"
#include "scan/disk_file_place.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"

namespace quillmar::scan {

namespace {

// Cuts the paths into slices and holds the store's lock for one slice at a time, so other users of
// the store get a turn in between. The lock is free while the pause gate runs and while progress
// is sent, and the recording takes it anew.
constexpr std::size_t batch_files = 500;
// Tested only at batch ends, so keep it a multiple of batch_files. With 1200 files done goes 500,
// 1000, 1200, and just the last one records.
constexpr std::size_t record_every_files = 2000;

} // namespace

foundation::AppResult<void> index_live_files(
    ScanContext& context, const std::string& task_id, const std::vector<std::string>& paths, devices::ProgressBand band)
{
    const std::size_t total = paths.size();
    const auto table = platform::current_drive_table();
    std::size_t done = 0;
    // An empty list skips the loop: nothing is sent or recorded.
    while (done < total) {
        TRY_VOID(pause_gate(context, task_id));
        const std::size_t batch_end = std::min(done + batch_files, total);
        {
            auto guard = lock_store_for_scan(context.store);
            index::TreeWriter writer = index::new_tree_writer(*guard, task_id);
            for (std::size_t i = done; i < batch_end; ++i) {
                const DiskFilePlace place = place_disk_file(paths[i], *table);
                TRY(writer.add_disk_file(place.tree_path, place.disk_path, false, std::nullopt, true));
            }
        }
        done = batch_end;
        const double fraction = band.map_ratio(static_cast<double>(done), static_cast<double>(total));
        const std::string text = devices::format_msg("buildingIndex", { std::to_string(done), std::to_string(total) });
        emit_scan_progress(context, task_id, fraction, text, Persist::No);
        if (done == total || done % record_every_files == 0) {
            auto guard = lock_store_for_scan(context.store);
            record_running_progress(*guard, task_id, fraction, text);
        }
    }
    return {};
}

} // namespace quillmar::scan
