// scan_volume's branch by file system, the unrecognised road and the carving step of the volume roads.
#include "scan/volume_pipeline.h"

#include <fmt/format.h>

#include "devices/foreign_volume.h"
#include "devices/fs_kind.h"
#include "devices/live_files.h"
#include "scan/live_file_step.h"
#include "scan/scan_events.h"
#include "scan/task_progress.h"

namespace quillmar::scan {

namespace {

// A plan made for a whole volume gives way to the exFAT plan of its depth; a partition's share of a disk scan
// (every band ending below 0.5) and a plan without bands stay.
ScanPhasePlan exfat_plan(ScanPhasePlan plan)
{
    const auto largest_end = plan.largest_band_end();
    if (!largest_end || *largest_end < 0.5)
        return plan;
    return plan.deep_mode ? plan_exfat_deep() : plan_exfat_quick();
}

} // namespace

foundation::AppResult<void> scan_volume(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanPhasePlan plan)
{
    const auto volume = devices::volume_source_of_path(source);
    if (!volume)
        return core::failure(foundation::AppError::invalid_source(fmt::format(
            "Cannot recognize volume path: {}; choose a drive from the list or scan the path as a folder", source)));
    const devices::FsKind kind = devices::detect_fs_kind(volume->letter);
    if (kind == devices::FsKind::Exfat)
        plan = exfat_plan(std::move(plan));
    const VolumePipeline& pipeline = volume_pipeline(context.routes, kind);
    if (!pipeline)
        return core::failure(
            route_unavailable(fmt::format("the {} volume scan", devices::fs_kind_text(kind).value_or("unrecognised"))));
    return pipeline(context, task_id, source, *volume, plan);
}

foundation::AppResult<void> scan_volume_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth)
{
    // A deep scan carves the volume, whatever it holds.
    if (depth == ScanDepth::Deep)
        return scan_volume(context, task_id, source, plan_volume_deep());
    TRY_VOID(check_quick_scan_can_read(source));
    return scan_volume(context, task_id, source, plan_volume_quick());
}

// A quick scan reads only the file systems the engines know, besides the files a mount folder lists: of a volume that
// holds neither, it would find nothing and look complete.
foundation::AppResult<void> check_quick_scan_can_read(const std::string& source)
{
    const auto volume = devices::volume_source_of_path(source);
    if (!volume || !devices::unmounted_letter_of(volume->root)
        || devices::detect_fs_kind(volume->letter) != devices::FsKind::Unknown)
        return {};
    return core::failure(
        foundation::AppError::invalid_source(fmt::format("{} holds no file system this program reads: {}", volume->root,
            devices::describe_foreign_volume(volume->letter))));
}

foundation::AppResult<void> scan_unrecognised_volume(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan)
{
    emit_scan_progress(context, task_id, plan.band_of(ScanPhase::Prepare).lo,
        format_phase_message(ScanPhase::Prepare, volume.root, "Filesystem not recognized"), Persist::Yes);
    if (plan.live_files) {
        const devices::ProgressBand live = plan.band_of(ScanPhase::LiveFiles);
        TaskProgress walk_progress(context, task_id);
        const std::vector<std::string> paths = devices::enumerate_live_files(volume.root, { &walk_progress, live.lo });
        TRY_VOID(index_live_files(context, task_id, paths, live));
    }
    if (plan.carve) {
        TRY_VOID(carve_volume(context, task_id, devices::resolve_scan_device(source), tools::CarveSpace::Whole,
            plan.band_of(ScanPhase::Carve), plan.carve_time_limit));
    }
    return {};
}

tools::CarveSpace carve_space_of(devices::FsKind kind)
{
    switch (kind) {
    case devices::FsKind::Ntfs:
    case devices::FsKind::Fat32:
    case devices::FsKind::Fat:
    case devices::FsKind::Exfat:
        return tools::CarveSpace::Free;
    case devices::FsKind::Unknown:
        break;
    }
    return tools::CarveSpace::Whole;
}

foundation::AppResult<void> carve_volume(ScanContext& context, const std::string& task_id,
    const devices::PhysicalSource& source, tools::CarveSpace space, devices::ProgressBand band,
    std::optional<std::chrono::nanoseconds> time_limit)
{
    if (!context.routes.deep_content_search)
        return core::failure(route_unavailable("deep content search"));
    CarveRequest request;
    request.source = source;
    request.output_name = std::string(carve_output_name);
    request.band = band;
    request.time_limit = time_limit;
    request.import_results = true;
    request.space = space;
    return context.routes.deep_content_search(context, task_id, request);
}

} // namespace quillmar::scan
