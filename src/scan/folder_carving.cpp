// The folder scan's carving fallback.
#include "scan/folder_carving.h"

#include <chrono>
#include <filesystem>

#include "devices/fs_kind.h"
#include "devices/scan_source.h"
#include "scan/carved_folder_import.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

namespace {

// The lower end, 0.94, is the fraction at which fallback_to_deep_scan announces the carving, so
// the bar goes on from there; change both together.
constexpr devices::ProgressBand carve_band { 0.94, 0.98 };
constexpr std::chrono::seconds carve_time_limit { 300 };

} // namespace

foundation::AppResult<void> fallback_to_deep_scan(
    ScanContext& context, const std::string& task_id, const std::string& folder)
{
    const auto letter = devices::drive_letter_of_path_canonical(folder);
    if (!letter)
        return {};
    const devices::PhysicalSource source = devices::resolve_physical_source(*letter, false);
    emit_scan_progress(context, task_id, 0.94, "No logical deleted items found, running deep scan...", Persist::Yes);
    // The file system is detected from the same letter the disk was resolved from, so the choice
    // between free and whole space describes the volume that holds the folder.
    return carve_below_folder(context, task_id, folder, source, carve_space_of(devices::detect_fs_kind(*letter)));
}

foundation::AppResult<void> carve_below_folder(ScanContext& context, const std::string& task_id,
    const std::string& folder, const devices::PhysicalSource& source, tools::CarveSpace space)
{
    // Carving comes first because the import below reads what it left in the task's work folder.
    // An error here returns before the import, so no carved files are then added below the folder.
    TRY_VOID(carve_volume(context, task_id, source, space, carve_band, carve_time_limit));
    const std::filesystem::path work_folder = TRY(task_work_folder(task_id));
    const std::filesystem::path output = work_folder / carve_output_name;
    return import_carved_files(context.store, task_id, folder, output);
}

} // namespace quillmar::scan
