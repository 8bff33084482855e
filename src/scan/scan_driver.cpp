// run_scan and its quick and deep dispatchers.
#include "scan/scan_driver.h"

#include <fmt/format.h>

#include "devices/scan_source.h"
#include "platform/file_system.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"

namespace quillmar::scan {

namespace {

using foundation::AppError;
using foundation::AppResult;
using index::TaskStatus;

// Runs one task from its stored record to a final status. The record is copied out, its source is
// validated, and its mode picks the pipeline and depth, which are looked up in the context's
// routes by source kind. Stored progress is seeded before the Running status is sent. Once the
// pipeline returns, the cancel flag is looked at before the outcome, so a cancelled task ends as
// Cancelled even if its pipeline succeeded. Runs that do not complete keep the progress they had
// reached, and only a completed one is set to 1.0.
constexpr std::string_view prepare_text = "PHASE|scanPhasePrepare|Starting scan...";

// Returns a copy so that the store lock is released before the scan starts; the pipelines need
// that lock themselves.
AppResult<foundation::ScanTask> copy_task(TaskStoreLock& store, std::string_view task_id)
{
    const auto guard = store.write();
    if (!guard)
        return core::failure(db_lock_unavailable());
    return (*guard)->find_task(task_id);
}

bool is_finished(TaskStatus status)
{
    return status == TaskStatus::Completed || status == TaskStatus::Failed || status == TaskStatus::Cancelled;
}

std::string_view source_kind_name(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Volume:
        return "volume";
    case SourceKind::Device:
        return "device";
    case SourceKind::Image:
        return "image";
    case SourceKind::Folder:
        return "folder";
    }
    return "volume";
}

AppResult<void> run_source_pipeline(
    ScanContext& context, const std::string& task_id, SourceKind kind, const std::string& source, ScanDepth depth)
{
    // A route is a std::function that may be unset; testing it first turns that into an error
    // naming the kind of scan instead of a throw.
    const SourcePipeline& pipeline = source_pipeline(context.routes, kind);
    if (!pipeline)
        return core::failure(route_unavailable(fmt::format("the {} scan", source_kind_name(kind))));
    return pipeline(context, task_id, source, depth);
}

// The end of a run that did not complete: the final status at the stored progress, or the progress read's error.
AppResult<void> end_run(ScanContext& context, const std::string& task_id, TaskStatus status, const AppError& error)
{
    // Progress is read again because the copy taken at the start is out of date once the pipeline
    // has run. If this read fails, its error is returned and no final status is written.
    const auto progress = read_task_progress(context.store, task_id);
    if (!progress)
        return core::failure(progress.error());
    const std::string text
        = status == TaskStatus::Cancelled ? std::string("cancelled") : foundation::fmt_app_error(error);
    set_task_status(context, task_id, status, *progress, text, StatusWrite::Wait);
    // The error is returned even after the status is written, so the caller sees a cancelled or
    // failed run as a failure.
    return core::failure(error);
}

} // namespace

AppResult<double> read_task_progress(TaskStoreLock& store, std::string_view task_id)
{
    const auto guard = store.read();
    if (!guard)
        return core::failure(db_lock_unavailable());
    const auto task = (*guard)->find_task(task_id);
    if (!task)
        return core::failure(task.error());
    return task->progress;
}

AppResult<void> run_quick_scan(
    ScanContext& context, const std::string& task_id, SourceKind kind, const std::string& source)
{
    return run_source_pipeline(context, task_id, kind, source, ScanDepth::Quick);
}

AppResult<void> run_deep_scan(
    ScanContext& context, const std::string& task_id, SourceKind kind, const std::string& source)
{
    // Deep scans get their work folder before the pipeline starts; if it cannot be made, the scan
    // fails without reading the source.
    const std::filesystem::path folder = TRY(task_work_folder(task_id));
    if (auto made = platform::create_folders(folder); !made)
        return core::failure(AppError::io(made.error()));
    return run_source_pipeline(context, task_id, kind, source, ScanDepth::Deep);
}

AppResult<void> run_scan(ScanContext& context, const std::string& task_id)
{
    const auto task = copy_task(context.store, task_id);
    if (!task)
        return core::failure(task.error());
    // A task already in a final state is left untouched and counts as success, so starting it
    // again does no work.
    if (is_finished(index::parse_task_status(task->status)))
        return {};

    const ScanMode mode = parse_scan_mode(task->mode);
    const SourceKind kind = scan_source_kind_of(task->source_type);
    // A bad source goes straight to Failed at its stored progress, without passing through
    // Running.
    if (auto valid = devices::validate_scan_source(kind, task->source); !valid) {
        set_task_status(context, task_id, TaskStatus::Failed, task->progress, foundation::fmt_app_error(valid.error()),
            StatusWrite::Wait);
        return core::failure(valid.error());
    }
    // Reports never fall below the seeded value: a task stored at 0.40 stays there until its
    // pipeline passes 0.40.
    context.control.seed_scan_progress(task_id, task->progress);
    set_task_status(context, task_id, TaskStatus::Running, task->progress, prepare_text);

    AppResult<void> outcome;
    switch (mode) {
    case ScanMode::Quick:
        outcome = run_quick_scan(context, task_id, kind, task->source);
        break;
    // Carve takes the same road as Deep, with the same depth.
    case ScanMode::Deep:
    case ScanMode::Carve:
        outcome = run_deep_scan(context, task_id, kind, task->source);
        break;
    // Folder mode uses the folder pipeline whatever kind the source type gave.
    case ScanMode::Folder:
        outcome = run_source_pipeline(context, task_id, SourceKind::Folder, task->source, ScanDepth::Quick);
        break;
    }

    // Checked before the outcome, so an error caused by the cancel is not recorded as a failure.
    if (context.control.is_cancelled(task_id))
        return end_run(context, task_id, TaskStatus::Cancelled, AppError::cancelled());
    if (outcome) {
        // A step whose tool stopped before it listed everything leaves a partial result, which is never shown as the
        // whole of the source.
        const std::string summary = build_scan_summary(context.store, task_id, context.control.partial_reason(task_id));
        // A cancel that landed while the summary was read still wins.
        if (context.control.is_cancelled(task_id))
            return end_run(context, task_id, TaskStatus::Cancelled, AppError::cancelled());
        set_task_status(context, task_id, TaskStatus::Completed, 1.0, summary, StatusWrite::Wait);
        return {};
    }
    // A pipeline can also report Cancelled without the flag being set; it is still a cancel and
    // not a failure.
    if (outcome.error().kind() == AppError::Kind::Cancelled)
        return end_run(context, task_id, TaskStatus::Cancelled, AppError::cancelled());
    return end_run(context, task_id, TaskStatus::Failed, outcome.error());
}

} // namespace quillmar::scan
