// The quick and deep image scans.
#include "scan/image_scans.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "devices/fs_kind.h"
#include "foundation/tool_config_file.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "scan/folder_branch.h"
#include "scan/index_counters.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/scan_tools.h"
#include "scan/tsk_listing_import.h"
#include "scan/volume_pipeline.h"
#include "tools/carve_results.h"
#include "tools/carved_files.h"
#include "tools/fls_runners.h"
#include "tools/photorec_run.h"

namespace quillmar::scan {

namespace {

namespace fs = std::filesystem;
using foundation::AppError;
using foundation::AppResult;

// The quick scan's output name is used both to start PhotoRec and to find its result folders in
// import_carved, so the two must agree. The deep scan has a name of its own.
constexpr std::string_view quick_carve_output = "01_raw_photorec";
constexpr std::string_view deep_carve_output = "01_raw_carved";
// The number of files written to the tree in one go, and so also the distance between two progress
// texts and two passes of the pause gate.
constexpr std::size_t carved_batch = 100;

// Each carved file keeps its result folder in its tree path, so PhotoRec's runs never share a node.
AppResult<void> import_carved(ScanContext& context, const std::string& task_id, const fs::path& work_folder)
{
    const auto folders = tools::photorec_result_dirs(work_folder, quick_carve_output);
    const tools::CarvedCollection carved = tools::collect_carved_files_below(work_folder, folders, std::nullopt);
    const std::size_t count = carved.files.size();
    // At least 1, so the division below has a valid divisor whatever the count. With no files the
    // loop does not run at all.
    const double total = static_cast<double>(std::max<std::size_t>(count, 1));
    for (std::size_t first = 0; first < count; first += carved_batch) {
        // Passed before a batch and not inside one, so the tree writer is not held open while the
        // gate waits. An error from it ends the import before the next batch begins.
        TRY_VOID(pause_gate(context, task_id));
        // The last batch may be short. With 250 files the batches end at 100, 200 and 250, which
        // gives the fractions 0.932, 0.964 and 0.98.
        const std::size_t last = std::min(first + carved_batch, count);
        const auto add_batch = [&](index::TreeWriter& writer) -> AppResult<void> {
            for (std::size_t i = first; i < last; ++i)
                TRY(writer.add_disk_file(
                    carved.files[i].tree_path, carved.files[i].disk_path, true, std::nullopt, false));
            return {};
        };
        TRY_VOID(add_to_tree(context, task_id, add_batch));
        emit_scan_progress(context, task_id, 0.90 + 0.08 * static_cast<double>(last) / total,
            fmt::format("Importing recovered files {}/{}", last, count), Persist::Yes);
    }
    return {};
}

// An image of one volume whose file system is known has its live files left out of carving; a whole-disk image, an
// unknown file system and an image that cannot be read are carved whole.
tools::CarveSpace carve_space_of_image(const std::string& image_path)
{
    auto image = platform::FileHandle::open_regular_file(image_path);
    if (!image)
        return tools::CarveSpace::Whole;
    const auto kind = devices::probe_fs_kind_of_volume(*image);
    return kind ? carve_space_of(*kind) : tools::CarveSpace::Whole;
}

// The copy of the image the deep scan works on; the free space is looked at first, so a full disk is told plainly
// instead of leaving a partial copy.
AppResult<fs::path> copy_image(const std::string& image_path, const fs::path& work_folder)
{
    const fs::path copy = work_folder / "image.img";
    std::error_code error;
    // The size is read before anything is created, so an image that cannot be read leaves no work
    // folder behind.
    const std::uintmax_t size = fs::file_size(image_path, error);
    if (error)
        return core::failure(AppError::io(
            core::Error { core::ErrorCode::Io, fmt::format("cannot read image {}: {}", image_path, error.message()) }));
    fs::create_directories(work_folder, error);
    const fs::space_info space = fs::space(work_folder, error);
    // When the free space cannot be determined the check is left out, and the copy itself shows
    // whether there is room.
    if (!error) {
        std::uintmax_t reusable = 0;
        // A copy from an earlier run will be overwritten, so its bytes count as available. With 5
        // GB free and an old copy of 6 GB, an image of 10 GB passes, as 11 is not below 10.
        // Without an old copy the value stays 0.
        if (const std::uintmax_t old = fs::file_size(copy, error); !error)
            reusable = old;
        if (space.available + reusable < size)
            return core::failure(AppError::io(core::Error { core::ErrorCode::Io,
                fmt::format("not enough free space to copy the image into {}: {} bytes needed, {} available",
                    work_folder.string(), size, space.available + reusable) }));
    }
    // Drops the code left by the size query, which fails whenever there is no old copy; that is no
    // error here.
    error.clear();
    fs::copy_file(image_path, copy, fs::copy_options::overwrite_existing, error);
    if (error)
        return core::failure(AppError::io(core::Error {
            core::ErrorCode::Io, fmt::format("cannot copy image to {}: {}", copy.string(), error.message()) }));
    return copy;
}

} // namespace

// Both tools add to the same index, and neither has to be there: a failed listing is passed over
// and a missing PhotoRec skips the carving. Whether the scan succeeded is decided at the end by
// what the index holds.
AppResult<void> scan_image_with_photorec(
    ScanContext& context, const std::string& task_id, const std::string& image_path)
{
    const foundation::ToolConfig table = foundation::effective_tool_config();
    const fs::path work_folder = TRY(task_work_folder(task_id));
    if (auto made = platform::create_folders(work_folder.string()); !made)
        return core::failure(AppError::io(made.error()));

    // A listing that fails is no error of the scan, but one that was read and cannot be imported
    // is.
    if (auto listed = tools::run_fls_full_listing(table.fls, image_path, work_folder / "fls_index.txt"))
        TRY_VOID(import_tsk_listing(context, task_id, std::move(*listed)));

    if (const auto photorec = find_photorec(table)) {
        emit_scan_progress(context, task_id, 0.40, "Deep scanning image...", Persist::Yes);
        // Handed to the PhotoRec run so that it can ask about this task's cancellation while it
        // works. It refers to locals of this function and must not be kept beyond the call.
        const tools::CancelCheck cancel = [&] { return context.control.is_cancelled(task_id); };
        TRY_VOID(tools::run_photorec_image(*photorec, image_path, work_folder / quick_carve_output, std::nullopt,
            carve_space_of_image(image_path), std::nullopt, {}, cancel));
        TRY_VOID(import_carved(context, task_id, work_folder));
    }

    const IndexCounters counters = TRY(read_index_counters(context.store, task_id));
    // Counts indexed files whichever tool found them, so a listing alone is enough for success.
    if (counters.files == 0)
        return core::failure(AppError::other("Image scan found no results, please configure fls or photorec"));
    return {};
}

// Lists the file system of a copy first and carves the same copy only when that listing gave no
// deleted entry, which spares the slow search where the names are still known.
AppResult<void> scan_deep_image(ScanContext& context, const std::string& task_id, const std::string& image_path)
{
    const foundation::ToolConfig table = foundation::effective_tool_config();
    const fs::path work_folder = TRY(task_work_folder(task_id));
    const fs::path copy = TRY(copy_image(image_path, work_folder));
    emit_scan_progress(context, task_id, 0.55, "Scanning filesystem...", Persist::Yes);
    if (find_fls(table)) {
        if (auto listed = tools::run_fls_full_listing(table.fls, copy.string(), work_folder / "fls_deep.txt"))
            (void)import_tsk_listing(context, task_id, std::move(*listed));
    }
    const IndexCounters counters = TRY(read_index_counters(context.store, task_id));
    // Looks at the deleted entries and not at all files, unlike the quick scan: an image whose
    // listing shows only existing files still goes on to the content search.
    if (counters.deleted != 0)
        return {};
    // The route is asked for only now, so an image settled by its listing does not depend on it.
    if (!context.routes.deep_content_search)
        return core::failure(route_unavailable("deep content search"));
    CarveRequest request;
    request.source = { copy.string(), std::nullopt };
    request.output_name = std::string(deep_carve_output);
    // Starts above the 0.55 sent for the listing, so the bar does not run backwards.
    request.band = { 0.75, 0.98 };
    request.import_results = true;
    // Probed on the copy, the very file that will be carved.
    request.space = carve_space_of_image(copy.string());
    return context.routes.deep_content_search(context, task_id, request);
}

AppResult<void> scan_image_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth)
{
    // Only the deep mode makes a copy; any other depth takes the PhotoRec road on the image
    // itself.
    if (depth == ScanDepth::Deep)
        return scan_deep_image(context, task_id, source);
    return scan_image_with_photorec(context, task_id, source);
}

} // namespace quillmar::scan
