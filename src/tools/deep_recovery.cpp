// The whole-drive PhotoRec driver. The stall watchdog and this loop share one flag; the loop joins the watchdog
// before it looks at the next partition.
#include "tools/deep_recovery.h"

#include <fmt/format.h>

#include "foundation/log.h"
#include "platform/remove_tree.h"
#include "tools/carve_output.h"
#include "tools/stall_watchdog.h"
#include "tools/work_folders.h"

namespace quillmar::tools {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::orchestrator";
constexpr std::uint32_t fallback_partition_count = 4;

using Clock = std::chrono::steady_clock;

// Numbers start at 1. The empty letter, file system and size of 0 reach nothing but the log line
// of run_deep_recovery, which hands PhotoRec the number alone.
std::vector<PartitionInfo> fallback_partitions()
{
    std::vector<PartitionInfo> partitions;
    for (std::uint32_t number = 1; number <= fallback_partition_count; ++number)
        partitions.push_back(PartitionInfo { number, std::nullopt, std::nullopt, 0 });
    return partitions;
}

// The output base is a folder of the working folder that PhotoRec itself never writes (it writes "base.N"); what
// stands there is cleared before each run. remove_tree removes a link itself, never what it points to.
void clear_output_base(const std::filesystem::path& base)
{
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is removed. A lookup that fails counts as nothing there. The outcome of the
    // removal is dropped, so a folder that cannot be removed does not stop the run.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(base, error)))
        return;
    (void)platform::remove_tree(base, platform::LockedFolders::Keep);
}

// Counts afresh on each call, over the result folders of the whole driver call and not of one
// partition.
std::uint64_t carved_file_count(const CarveResults& results)
{
    const auto folders = results.folders();
    return output_folders_stats(folders).file_count;
}

// Runs one partition until PhotoRec ends or stalls; Cancelled ends the whole driver.
AppResult<PartitionOutcome> run_partition(const platform::ChildCommand& command, const CarveResults& results,
    DeepSearchProgress& progress, Clock::time_point driver_start, const CancelCheck& cancel,
    const PhotorecTiming& timing)
{
    // A PhotoRec that does not start is returned as a Failed outcome and not as an error, because
    // an error from this function ends the driver while an outcome lets it go on to the next
    // partition.
    auto started = PhotorecProcess::start(command);
    if (!started)
        return PartitionOutcome { PartitionOutcome::Kind::Failed,
            AppError::other(fmt::format("spawn failed: {}", fmt_app_error(started.error()))) };
    PhotorecProcess process = std::move(*started);

    StallWatchdogHandle watchdog;
    try {
        // Starting the watchdog can throw when PhotoRec is already running, so the process is
        // ended before the exception goes on.
        watchdog = spawn_stall_watchdog(results, timing.stall_threshold, timing.stall_poll, process.killer());
    } catch (...) {
        process.end();
        throw;
    }
    // The flag has two meanings: set by the watchdog it reports a stall, set here it announces
    // that the run is over. Code that needs to know about a stall must therefore read it before
    // calling this.
    const auto stop_watchdog = [&] {
        watchdog.flag->set();
        watchdog.thread.join();
    };

    KnownOutputFiles known;
    // Both marks start at 0 for each partition while elapsed counts from the driver's start. If
    // the second partition begins after 600 s, its first pass sees 600 - 0 and reports at once
    // when the interval is no longer than that.
    std::chrono::nanoseconds last_progress { 0 };
    std::chrono::nanoseconds last_snapshot { 0 };
    for (;;) {
        // The watchdog sets the flag before it ends the group, so a stall is seen here before its kill is
        // mistaken for a failure below.
        if (watchdog.flag->is_set()) {
            process.end();
            watchdog.thread.join();
            return PartitionOutcome { PartitionOutcome::Kind::Stalled, std::nullopt };
        }
        if (const auto exit = process.poll(timing.wait_poll)) {
            // Read again because the watchdog may have set the flag since the check at the top of
            // the loop, and read before stop_watchdog sets it for its own purpose. The error
            // output is likewise fetched before the process is ended.
            const bool stalled = watchdog.flag->is_set();
            const std::int32_t code = tool_exit_code(*exit);
            const std::string error_output = code != 0 && !stalled ? process.error_output() : std::string();
            process.end();
            stop_watchdog();
            // A stall outranks the exit code, since the code then comes from a run the watchdog
            // was ending.
            if (stalled)
                return PartitionOutcome { PartitionOutcome::Kind::Stalled, std::nullopt };
            if (code != 0) {
                foundation::log_warn(
                    log_target, "PhotoRec exit code: {}, stderr: {}", format_exit_code(code), error_output);
                return PartitionOutcome { PartitionOutcome::Kind::Failed, photorec_exit_error(code, error_output) };
            }
            const bool produced = carved_file_count(results) > 0;
            return PartitionOutcome {
                produced ? PartitionOutcome::Kind::ProducedFiles : PartitionOutcome::Kind::NoFiles, std::nullopt
            };
        }
        // Tested after the exit poll, so a run that has already ended is judged by its result; the
        // driver looks at the cancel check again before the next partition.
        if (is_cancel_requested(cancel)) {
            process.end();
            stop_watchdog();
            return core::failure(AppError::cancelled());
        }
        const std::chrono::nanoseconds elapsed = Clock::now() - driver_start;
        if (elapsed - last_progress >= timing.progress_interval) {
            report_deep_search_progress(progress, elapsed);
            last_progress = elapsed;
        }
        // The snapshot feeds the debug log alone. Whether a partition produced files is decided by
        // carved_file_count after the exit.
        if (elapsed - last_snapshot >= timing.snapshot_interval) {
            std::size_t changed = 0;
            for (const auto& folder : results.folders())
                changed += snapshot_output_files(known, folder).size();
            if (changed > 0)
                foundation::log_debug(log_target, "{} new/grown file(s) detected", changed);
            last_snapshot = elapsed;
        }
    }
}

} // namespace

std::vector<PartitionInfo> deep_recovery_partitions(std::string_view target)
{
    const auto disk_number = parse_physical_drive_number(target);
    if (!disk_number) {
        foundation::log_warn(log_target, "Not a physical drive path, using fallback partitions");
        return fallback_partitions();
    }
    std::vector<PartitionInfo> partitions = discover_partitions(*disk_number);
    // With this second fallback the returned list is never empty, so the driver tries at least one
    // partition.
    if (partitions.empty()) {
        foundation::log_warn(log_target, "No partitions found, falling back to guesses");
        return fallback_partitions();
    }
    return partitions;
}

AppResult<void> run_deep_recovery(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, CarveSpace space, DeepSearchProgress& progress, const CancelCheck& cancel,
    const PhotorecTiming& timing)
{
    const std::vector<PartitionInfo> partitions = deep_recovery_partitions(target);
    foundation::log_info(log_target, "Will scan {} partition(s) on {}", partitions.size(), target);
    const std::filesystem::path base = TRY(photorec_output_base(output_base));
    TRY_VOID(create_parent_folders(base));

    // Only what PhotoRec writes from here on counts: earlier runs' results and other files of the working folder
    // neither arm the watchdog nor pass for carved output.
    const CarveResults results = CarveResults::since_now(base.parent_path(), base.filename().string());
    // Taken once for all partitions, so the progress curve continues across them and does not
    // start over with each run.
    const auto driver_start = Clock::now();
    std::optional<AppError> last_failure;
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        if (is_cancel_requested(cancel))
            return core::failure(AppError::cancelled());
        const PartitionInfo& partition = partitions[i];
        foundation::log_info(log_target, "=== Partition {}/{}: #{} (fs={}, letter={}, size={}MB) ===", i + 1,
            partitions.size(), partition.number, fs_type_debug(partition.fs_type), letter_debug(partition.letter),
            partition.size_bytes / 1'048'576);
        clear_output_base(base);
        // This text is for the log line; photorec_command builds the real argument from the same
        // number and space.
        const std::string argument = photorec_partition_argument(partition.number, space);
        foundation::log_info(
            log_target, "Running: {} /log /d {} /cmd {} {}", photorec.string(), base.string(), target, argument);
        // An error here ends the whole driver, unlike a failed start, which costs one partition.
        const platform::ChildCommand command = TRY(photorec_command(photorec, target, base, partition.number, space));

        const PartitionOutcome outcome = TRY(run_partition(command, results, progress, driver_start, cancel, timing));
        switch (outcome.kind) {
        case PartitionOutcome::Kind::ProducedFiles:
            foundation::log_info(log_target, "Partition {} produced files", partition.number);
            return {};
        case PartitionOutcome::Kind::NoFiles:
            foundation::log_info(log_target, "Partition {} completed but no files", partition.number);
            break;
        case PartitionOutcome::Kind::Stalled:
            foundation::log_warn(log_target, "Partition {} stalled, moving to next", partition.number);
            break;
        case PartitionOutcome::Kind::Failed:
            foundation::log_error(
                log_target, "Partition {} failed: {}", partition.number, fmt_app_error(*outcome.error));
            // A later stall or empty run does not clear this. If partition 1 fails, 2 stalls and 3
            // carves nothing, the caller gets the error of partition 1. The dereference above
            // relies on run_partition filling error in both of its Failed outcomes.
            last_failure = outcome.error;
            break;
        }
    }
    // Files left by a stalled or failed run still make the call a success, which is why this test
    // comes before last_failure.
    if (carved_file_count(results) > 0)
        return {};
    if (last_failure)
        return core::failure(std::move(*last_failure));
    return core::failure(AppError::other("Deep recovery found no importable files"));
}

} // namespace quillmar::tools
