// The deep content search: refusal, PhotoRec lookup and run, the final import in runs of 100, meta.json, and the
// silent import after a failed run.
#include "scan/deep_content_search.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "devices/scan_progress.h"
#include "foundation/log.h"
#include "foundation/tool_config_file.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "scan/scan_summary.h"
#include "scan/scan_tools.h"
#include "scan/store_access.h"
#include "scan/task_progress.h"
#include "tools/carved_dedup.h"
#include "tools/carved_files.h"
#include "tools/carved_import.h"
#include "tools/deep_recovery.h"
#include "tools/photorec_run.h"
#include "tools/scan_meta.h"

namespace quillmar::scan {

namespace {

using namespace std::chrono_literals;
using foundation::AppError;
using foundation::AppResult;

// Carves one source with PhotoRec and moves the carved files into the task's index. run() checks
// the source and the tool, then starts PhotoRec with a hook that shares m_seen and can import
// while the run goes on. Afterwards after_success imports the remainder and writes the metadata,
// while after_failure tries one last import and turns errors other than a cancel into a progress
// text. The store's lock is taken for short stretches only and is never held while a text is sent
// from here.
constexpr double expected_seconds_without_limit = 7200.0;
constexpr double shortest_expected_seconds = 120.0;
constexpr auto periodic_import_interval = 20s;
constexpr std::size_t import_run_records = 100;

// Made for a single search: run() fills m_results, which collect() reads, so the two after_
// methods are of use only once PhotoRec has ended.
class DeepSearch {
public:
    DeepSearch(ScanContext& context, const std::string& task_id, const CarveRequest& request,
        std::filesystem::path task_folder)
        : m_context(context)
        , m_task_id(task_id)
        , m_request(request)
        , m_task_folder(std::move(task_folder))
    {
    }

    AppResult<void> run()
    {
        const devices::ProgressBand band = m_request.band;
        const std::string& source = m_request.source.path;
        // Tested before the tool lookup, so a marked source is refused whether or not PhotoRec is
        // installed.
        if (source.starts_with(devices::blocked_system_disk_marker)) {
            send(band.lo, devices::format_msg("safetyRefused", { source }));
            return {};
        }
        const auto photorec = find_photorec(foundation::effective_tool_config());
        if (!photorec) {
            send(band.lo, devices::format_msg("engineNotFound"));
            return {};
        }
        tools::ScanMeta meta = tools::scan_meta_new(m_task_id,
            tools::ScanSourceInfo { std::nullopt, source, m_request.source.partition, std::nullopt }, "photorec");
        send(band.lo, devices::format_msg("deepContentSearch", { source }));

        TaskProgress progress(m_context, m_task_id, Persist::Yes);
        // The hook holds references and pointers into this object and the request, so it must stay
        // local to run(). Its result tracking is set up before PhotoRec starts, which is what lets
        // folders of earlier runs be told apart from this one's.
        tools::DeepSearchProgress hook { expected_seconds(), band.lo, band.hi - band.lo, m_seen, progress,
            m_context.store, m_task_id, m_request.import_results, 0ns, periodic_import_interval,
            tools::CarveResults::since_now(m_task_folder, m_request.output_name), m_request.drive_prefix,
            m_request.fingerprints ? &*m_request.fingerprints : nullptr };
        const std::filesystem::path output_base = m_task_folder / m_request.output_name;
        const tools::CancelCheck cancel = [this] { return m_context.control.is_cancelled(m_task_id); };
        // Only the single-partition run is given the time limit; the whole-drive run gets none and
        // relies on the hook and the cancel check.
        const AppResult<void> carved = m_request.source.partition
            ? tools::run_photorec_target(*photorec, source, output_base, m_request.source.partition, m_request.space,
                m_request.time_limit, &hook, cancel)
            : tools::run_deep_recovery(*photorec, source, output_base, m_request.space, hook, cancel);
        // Taken before the outcome is looked at, because a failed run may have left carved files
        // that after_failure still imports.
        m_results = hook.results.folders();
        if (!carved)
            return after_failure(carved.error());
        return after_success(meta);
    }

private:
    // The progress curve's length: the time limit, but never shorter than two minutes.
    double expected_seconds() const
    {
        // Without a limit the curve spans 7200 seconds. A limit of 60 seconds gives 120, one of
        // 300 stays 300.
        if (!m_request.time_limit)
            return expected_seconds_without_limit;
        return std::max(static_cast<double>(whole_seconds(m_request.time_limit)), shortest_expected_seconds);
    }

    void send(double fraction, const std::string& text)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, Persist::Yes);
    }

    tools::CarvedCollection collect() const
    {
        return tools::collect_carved_files_below(m_task_folder, m_results,
            m_request.drive_prefix ? std::optional<std::string_view>(*m_request.drive_prefix) : std::nullopt);
    }

    // What this call carved and has not imported yet, less what the index already holds when asked.
    std::vector<tools::CarvedFile> fresh_records() const
    {
        return tools::extend_deduplicated(
            collect().files, m_seen, m_request.fingerprints ? &*m_request.fingerprints : nullptr);
    }

    AppResult<void> after_success(tools::ScanMeta& meta)
    {
        const devices::ProgressBand band = m_request.band;
        // Placed at 92 % of the band: for a band from 0.2 to 0.7 this is 0.2 + 0.92 * 0.5 = 0.66.
        send(band.lo + 0.92 * (band.hi - band.lo), "Deep content search completed, organizing results...");
        if (!m_request.import_results) {
            send(band.hi - 0.02, "Deep content search completed");
            return {};
        }
        // Must come before the count below, which would otherwise miss these files.
        import_records(fresh_records());
        const std::uint64_t deleted = TRY(deleted_count());

        // Collected again without deduplication, so the metadata counts every file collected from
        // this run's folders, also those imported during the run or left out as already indexed.
        const tools::CarvedCollection carved = collect();
        meta.file_count_raw = carved.files.size();
        for (const tools::CarvedFile& file : carved.files)
            ++meta.file_count_by_category[file.category];
        // Failing to write the metadata is only logged; the files are in the index by then and the
        // search still counts as done.
        if (auto written = tools::write_scan_meta(meta, m_task_folder); !written)
            foundation::log_warn(scan_log_target, "{}", written.error());

        send(band.hi, fmt::format("Deep search completed, found {} files", deleted));
        return {};
    }

    AppResult<void> after_failure(const AppError& error)
    {
        // Passed on as an error, so the caller can tell a cancelled task from a PhotoRec failure,
        // which ends in success below.
        if (error.kind() == AppError::Kind::Cancelled)
            return core::failure(error);
        const devices::ProgressBand band = m_request.band;
        if (m_request.import_results) {
            // Never kept waiting here: a listing that holds the lock only costs this last import.
            (void)tools::try_add_carved_files(m_context.store, m_task_id, fresh_records(), m_seen);
            // An index that cannot be found counts as 0 files, which leads to the unsuccessful
            // text rather than a second error.
            const std::uint64_t deleted = deleted_count().value_or(0);
            if (deleted > 0) {
                send(band.hi,
                    fmt::format("Deep search partial: {} files recovered before error ({})", deleted,
                        foundation::fmt_app_error(error)));
                return {};
            }
        }
        send(band.hi - 0.04,
            fmt::format("Deep content search unsuccessful: {} (configure PhotoRec in settings or run as Administrator)",
                foundation::fmt_app_error(error)));
        return {};
    }

    // Adds the records with a count text after the first and after every hundredth record that follows, releasing
    // the store's lock before each text so listings on other threads get through.
    void import_records(const std::vector<tools::CarvedFile>& records)
    {
        const std::size_t total = records.size();
        std::size_t done = 0;
        while (done < total) {
            // With 250 records the runs end at 1, 101, 201 and 250, so the first text comes after
            // one record. An empty list never enters the loop, which also keeps total from being a
            // zero divisor.
            const std::size_t end = done == 0 ? 1 : std::min(done + import_run_records, total);
            {
                auto guard = lock_store_for_scan(m_context.store);
                const std::span<const tools::CarvedFile> run(records.data() + done, end - done);
                (void)tools::add_carved_files(*guard, m_task_id, run, m_seen);
            }
            done = end;
            send(0.90 + 0.08 * static_cast<double>(done) / static_cast<double>(total),
                fmt::format("Importing recovered files {}/{}", done, total));
        }
    }

    // The deleted files of the whole task, whatever step found them.
    AppResult<std::uint64_t> deleted_count()
    {
        // Takes the lock itself, so callers must not hold it; both call this after their import
        // has released it.
        auto guard = lock_store_for_scan(m_context.store);
        const index::TaskIndex* index = TRY(guard->find_task_index(m_task_id));
        return index->deleted_file_count();
    }

    ScanContext& m_context;
    // These references point at the caller's arguments, which must outlive the object.
    // deep_content_search ensures this by running a temporary within one expression.
    const std::string& m_task_id;
    const CarveRequest& m_request;
    std::filesystem::path m_task_folder;
    tools::SeenPathSet m_seen;
    std::vector<std::filesystem::path> m_results;
};

} // namespace

// The working folder is resolved first, so its error is returned before any progress text is sent.
AppResult<void> deep_content_search(ScanContext& context, const std::string& task_id, const CarveRequest& request)
{
    std::filesystem::path task_folder = TRY(task_work_folder(task_id));
    return DeepSearch(context, task_id, request, std::move(task_folder)).run();
}

} // namespace quillmar::scan
