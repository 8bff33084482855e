// The recovery job's run, its thread and its lookups.
#include "tasks/recovery_job.h"

#include <array>
#include <new>
#include <random>

#include <fmt/format.h>

#include "i18n/localizer.h"
#include "index/folder_pages.h"
#include "platform/folder_handle.h"
#include "platform/random.h"
#include "scan/friendly_text.h"
#include "tasks/file_recovery.h"
#include "tasks/recover_progress.h"
#include "tasks/recovery_destination.h"
#include "tasks/scanned_source.h"

namespace quillmar::tasks {

namespace {

using foundation::RecoverRequest;
using foundation::RecoverSummary;

constexpr std::size_t kept_error_lines = 3;
constexpr std::string_view error_ellipsis = "\u2026";

// Every id failed under one line.
RecoverSummary every_id_failed(std::uint64_t total, std::string line)
{
    RecoverSummary summary;
    summary.failed = total;
    summary.errors.push_back(std::move(line));
    return summary;
}

// The summary of a job refused before its first file: the line is the job's one message, and the page shows it as
// such rather than as a run whose every file failed.
RecoverSummary all_failed(std::uint64_t total, std::string line)
{
    RecoverSummary summary = every_id_failed(total, std::move(line));
    summary.refused = true;
    return summary;
}

RecoverSummary all_failed(const RecoverRequest& request, std::string line)
{
    return all_failed(request.file_ids.size(), std::move(line));
}

void cut_error_lines(std::vector<std::string>& errors)
{
    if (errors.size() <= kept_error_lines)
        return;
    errors.resize(kept_error_lines);
    errors.emplace_back(error_ellipsis);
}

std::string error_line(const foundation::RecoveredFile& file, const ExportOutcome& outcome)
{
    if (outcome.kind == ExportOutcome::Kind::NotExported) {
        const i18n::FluentArg arguments[] = { { "name", file.name } };
        return i18n::translate_with_args("recovery-export-failed", arguments);
    }
    return fmt::format("\u300c{}\u300d\uff1a{}", file.name, scan::friendly_recover_error(outcome.error));
}

// One file's work: a fault met in it fails that file alone, with its reason, and the job goes on with the next, so
// the counts stay true. Only running out of memory ends the job.
ExportOutcome recover_alone(
    FileRecovery& recovery, const foundation::ScanTask& task, const foundation::RecoveredFile& file)
{
    try {
        return recovery.try_recover_one(task, file);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& fault) {
        return ExportOutcome::failed(fault.what());
    }
}

std::string new_job_id()
{
    if (auto id = platform::random_uuid_v4())
        return std::move(*id);
    // The kernel's source failed: a job id needs to be unique, not secret.
    std::random_device device;
    std::array<std::uint8_t, 16> bytes {};
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(device());
    return platform::uuid_v4_text(bytes);
}

// One run of a job: its counters, events and pause and cancel checks.
class RecoveryRun {
public:
    RecoveryRun(const TaskManager& manager, std::string_view job_id, const RecoverRequest& request,
        const RecoverControl* control)
        : m_manager(manager)
        , m_job_id(job_id)
        , m_request(request)
        , m_control(control)
    {
        m_counts.total = request.file_ids.size();
    }

    RecoverSummary run();

private:
    void emit(std::uint64_t done, std::string_view name, bool paused = false)
    {
        m_counts.done = done;
        emit_recover_progress(m_manager.events(), m_job_id, m_counts, name, paused);
    }

    bool is_cancelled() const { return m_control && m_control->is_recover_cancelled(m_job_id); }
    bool is_paused() const { return m_control && m_control->is_recover_paused(m_job_id); }

    // Before file i: false when the job was cancelled (now or while paused). A pause holds the job, with one
    // paused event each time a pause is noticed.
    bool may_go_on(std::uint64_t i)
    {
        if (is_cancelled())
            return false;
        while (is_paused()) {
            emit(i, {}, true);
            while (is_paused() && !is_cancelled())
                m_manager.clock().sleep_for(recover_pause_poll);
            if (is_cancelled())
                return false;
        }
        return true;
    }

    void count(const foundation::RecoveredFile& file, const ExportOutcome& outcome)
    {
        if (outcome.kind == ExportOutcome::Kind::Recovered) {
            ++m_counts.recovered;
            return;
        }
        ++m_counts.failed;
        m_summary.needs_elevation = m_summary.needs_elevation || outcome.needs_elevation;
        m_summary.errors.push_back(error_line(file, outcome));
    }

    const TaskManager& m_manager;
    std::string m_job_id;
    const RecoverRequest& m_request;
    const RecoverControl* m_control;
    RecoverCounts m_counts;
    RecoverSummary m_summary;
};

RecoverSummary RecoveryRun::run()
{
    foundation::ScanTask task;
    {
        const auto guard = m_manager.store().read();
        if (!guard)
            return all_failed(m_request, foundation::fmt_app_error(index_busy_error()));
        auto found = (*guard)->find_task(m_request.task_id);
        if (!found)
            return all_failed(m_request, foundation::fmt_app_error(found.error()));
        task = std::move(*found);
    }
    // Checked before anything is made at the destination: a folder, a file or an export folder on the scanned
    // volume could take the clusters that still hold what is to be recovered, existing files' too.
    const std::vector<foundation::RecoveredFile> found = collect_recover_files(m_manager, m_request);
    ScannedSource source = ScannedSource::of(task, found);
    auto destination
        = open_recovery_destination(m_request.destination, source, [&] { m_manager.after_destination_check(); });
    if (!destination)
        return all_failed(m_request, std::move(destination.error()));

    emit(0, i18n::translate("recovery-preparing"));
    FileRecovery recovery(m_manager.exporters(), std::move(*destination), source);
    if (!found.empty()) {
        emit(0, i18n::translate("recovery-creating-dest"));
        for (const foundation::RecoveredFile& file : found)
            recovery.prepare_folders(file);
    }
    emit(0, {});

    std::uint64_t i = 0;
    for (; i < m_request.file_ids.size(); ++i) {
        if (!may_go_on(i)) {
            m_summary.cancelled = true;
            break;
        }
        const std::int64_t id = m_request.file_ids[i];
        const auto file = lookup_recover_file(m_manager, m_request.task_id, id);
        if (!file) {
            const i18n::FluentArg arguments[] = { { "id", std::to_string(id) } };
            m_summary.errors.push_back(i18n::translate_with_args("recovery-file-missing", arguments));
            ++m_counts.failed;
            emit(i + 1, {});
            continue;
        }
        emit(i, file->name);
        count(*file, recover_alone(recovery, task, *file));
        emit(i + 1, file->name);
    }

    m_summary.recovered = m_counts.recovered;
    m_summary.failed = m_counts.failed;
    if (m_summary.cancelled) {
        const std::uint64_t handled = m_counts.recovered + m_counts.failed;
        m_summary.skipped = m_counts.total > handled ? m_counts.total - handled : 0;
    }
    cut_error_lines(m_summary.errors);
    return m_summary;
}

} // namespace

std::optional<foundation::RecoveredFile> lookup_recover_file(
    const TaskManager& manager, std::string_view task_id, std::int64_t file_id)
{
    if (file_id < 1 || file_id > std::int64_t { 0xFFFFFFFF })
        return std::nullopt;
    const auto guard = manager.store().read();
    if (!guard)
        return std::nullopt;
    const auto index = (*guard)->find_task_index(task_id);
    if (!index)
        return std::nullopt;
    return index::recovered_file_of_node(**index, task_id, static_cast<std::uint32_t>(file_id));
}

std::vector<foundation::RecoveredFile> collect_recover_files(const TaskManager& manager, const RecoverRequest& request)
{
    std::vector<foundation::RecoveredFile> files;
    for (const std::int64_t id : request.file_ids) {
        if (auto file = lookup_recover_file(manager, request.task_id, id))
            files.push_back(std::move(*file));
    }
    return files;
}

RecoverSummary run_recovery(
    const TaskManager& manager, std::string_view job_id, const RecoverRequest& request, const RecoverControl* control)
{
    return RecoveryRun(manager, job_id, request, control).run();
}

std::string start_recover_files_body(const TaskManager& manager, RecoverRequest request)
{
    const std::string job_id = new_job_id();
    manager.recover_control().register_recover_job(job_id);
    const std::uint64_t total = request.file_ids.size();
    auto started = manager.start_thread([manager, job_id, request = std::move(request)] {
        RecoverSummary summary;
        try {
            summary = run_recovery(manager, job_id, request, &manager.recover_control());
        } catch (const std::exception& error) {
            summary = every_id_failed(request.file_ids.size(), error.what());
        } catch (...) {
            summary = every_id_failed(request.file_ids.size(), i18n::translate("recovery-unknown-panic"));
        }
        manager.recover_control().unregister_recover_job(job_id);
        emit_recover_finished(manager.events(), job_id, summary);
    });
    if (!started) {
        manager.recover_control().unregister_recover_job(job_id);
        const i18n::FluentArg arguments[] = { { "reason", started.error().message } };
        emit_recover_finished(manager.events(), job_id,
            all_failed(total, i18n::translate_with_args("recovery-job-start-failed", arguments)));
    }
    return job_id;
}

} // namespace quillmar::tasks
