// The stall watchdog's loop. It touches only its own copy of the result folders, the registry and the flag.
#include "tools/stall_watchdog.h"

#include <algorithm>
#include <optional>

#include "foundation/log.h"
#include "tools/carve_output.h"
#include "tools/child_registry.h"

namespace quillmar::tools {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::orchestrator";

FolderStats measure(const CarveResults& results)
{
    const auto folders = results.folders();
    return output_folders_stats(folders);
}

bool has_grown(const FolderStats& now, const FolderStats& baseline)
{
    return now.file_count > baseline.file_count || now.total_bytes > baseline.total_bytes;
}

} // namespace

StallWatchdogHandle spawn_stall_watchdog(CarveResults results, std::chrono::milliseconds stall_threshold,
    std::chrono::milliseconds poll_interval, platform::ChildGroupKiller child)
{
    auto flag = std::make_shared<StallFlag>();
    StallWatchdog watchdog { std::move(results), stall_threshold, poll_interval, flag, std::move(child) };
    return StallWatchdogHandle { std::thread(stall_watchdog, std::move(watchdog)), std::move(flag) };
}

void stall_watchdog(StallWatchdog watchdog)
{
    using Clock = std::chrono::steady_clock;
    FolderStats baseline = measure(watchdog.results);
    std::optional<Clock::time_point> last_growth;
    for (;;) {
        // The wait ends early when the driver sets the flag: it asks the watchdog to stop.
        if (watchdog.flag->wait_for(watchdog.poll_interval))
            return;
        const FolderStats now = measure(watchdog.results);
        if (has_grown(now, baseline)) {
            baseline = now;
            last_growth = Clock::now();
            continue;
        }
        if (now.file_count == 0)
            continue;
        if (!last_growth)
            last_growth = Clock::now();
        const auto quiet = Clock::now() - *last_growth;
        if (quiet < watchdog.stall_threshold)
            continue;
        const int process_id = watchdog.child.pid();
        foundation::log_warn(log_target, "Stall detected: no new files/bytes for {}s. Killing PID {}",
            std::chrono::duration_cast<std::chrono::seconds>(quiet).count(), std::max(process_id, 0));
        // The flag goes up before the kill, so the driver never takes the killed tool's end for a failure.
        watchdog.flag->set();
        if (process_id > 0) {
            kill_process_tree(watchdog.child);
            untrack_child(static_cast<std::uint32_t>(process_id));
        }
        return;
    }
}

} // namespace quillmar::tools
