// The folder scan on FAT through run_scan, quick and deep: the FAT benchmarks' image of 100,000 files with 1,900 of
// its 2,000 folders in E:\Bulk, its live files as empty files in the drive's mount folder, and the folder E:\Bulk
// scanned. The FAT engine's scan_fat_image of the whole image is timed in the same run as the peer: the folder
// pipeline should take at most 1.5 times as long. Peak resident memory is measured around each pipeline run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fat/fat_scan.h"
#include "platform/drive_table.h"
#include "scan/scan_driver.h"
#include "support/fat_synthetic_image.h"
#include "support/recording_progress.h"
#include "support/resident_memory.h"
#include "support/timing.h"

namespace {

using namespace quillmar;

constexpr std::uint32_t folders_outside_bulk = 100;

using Clock = std::chrono::steady_clock;

// Notes when the steps' landmark texts went out, so the run splits into the walk and index of the existing files,
// the Recycle Bin, the engine and the index of what it found; nothing is handed on.
class StepTimes final : public scan::EventSink {
public:
    void emit_event(std::string_view name, const core::Json& payload) override
    {
        if (name != "scan-progress")
            return;
        const std::string message = payload.at("message").get<std::string>();
        const Clock::time_point now = Clock::now();
        if (message.starts_with("PHASE|scanPhasePrepare|"))
            prepared = now;
        else if (message.starts_with("PHASE|scanPhaseRecycle|"))
            recycle_started = now;
        else if (message.starts_with("PHASE|scanPhaseMft|"))
            engine_started = now;
        else if (message.starts_with("FAT scan completed"))
            engine_ended = now;
        else if (message.starts_with("FAT permanently deleted"))
            indexed = now;
    }

    Clock::time_point prepared;
    Clock::time_point recycle_started;
    Clock::time_point engine_started;
    Clock::time_point engine_ended;
    Clock::time_point indexed;
};

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct PipelineRun {
    double seconds { 0 };
    double existing_files_seconds { 0 };
    double engine_seconds { 0 };
    double index_seconds { 0 };
    double peak_mib { 0 };
    std::uint64_t files { 0 };
    std::string summary;
};

PipelineRun run_folder_scan(const std::string& mode)
{
    StepTimes events;
    scan::TaskStoreLock store;
    scan::ScanControl control;
    scan::SteadyScanClock clock;
    scan::ScanContext context { events, store, control, clock, scan::default_scan_routes() };
    std::string id;
    {
        auto guard = store.write();
        id = (*guard)->create_task("bench", mode, "folder", "E:\\Bulk")->id;
    }
    control.register_scan_control(id);

    bench::reset_peak_resident();
    PipelineRun run;
    run.seconds = bench::best_seconds(1, [&] {
        if (const auto result = scan::run_scan(context, id); !result)
            fmt::print(stderr, "run_scan {}: {}\n", mode, foundation::fmt_app_error(result.error()));
    });
    run.peak_mib = bench::peak_resident_mib();
    run.existing_files_seconds = seconds_between(events.prepared, events.recycle_started);
    run.engine_seconds = seconds_between(events.engine_started, events.engine_ended);
    run.index_seconds = seconds_between(events.engine_ended, events.indexed);
    auto guard = store.read();
    run.summary = (*guard)->find_task(id)->message.value_or("");
    run.files = (*guard)->find_task_index(id).value()->files().size();
    return run;
}

// The faster of two runs: the machine is shared, and the slower run says more about the neighbours.
PipelineRun best_run(const std::string& mode)
{
    PipelineRun first = run_folder_scan(mode);
    PipelineRun second = run_folder_scan(mode);
    return first.seconds <= second.seconds ? first : second;
}

double engine_alone_seconds(const std::string& image, bool orphan_scan, std::size_t& items)
{
    return bench::best_seconds(3, [&] {
        fat::FatScanOptions options;
        options.orphan_scan = orphan_scan;
        options.time_limit = std::chrono::seconds(600);
        testing::NullProgress progress;
        const auto found = fat::scan_fat_image(image, 'E', options, { 0.0, 1.0 }, progress);
        items = found ? found->size() : 0;
    });
}

void print_run(const char* name, const PipelineRun& run, double engine, std::size_t engine_items)
{
    fmt::print("{}: folder scan {:.3f} s, scan_fat_image alone {:.3f} s ({} items): {:.2f} times the engine (goal at "
               "most 1.5)\n",
        name, run.seconds, engine, engine_items, run.seconds / engine);
    fmt::print("  existing files (walk and index) {:.3f} s, FAT engine {:.3f} s, its items into the index {:.3f} s\n",
        run.existing_files_seconds, run.engine_seconds, run.index_seconds);
    fmt::print("  {} files in the index, peak RSS {:.1f} MiB; {}\n", run.files, run.peak_mib, run.summary);
}

} // namespace

int main()
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / fmt::format("quillmar-folder-scan-bench-{}", ::getpid());
    const std::filesystem::path mount = folder / "mount";
    std::filesystem::create_directories(folder / "data");
    const auto build_start = std::chrono::steady_clock::now();
    const bench::FatBenchImage image = bench::build_fat_bench_image(folder.string(), "Bulk", folders_outside_bulk);
    for (const std::string& live : image.live_files) {
        const std::filesystem::path path = mount / live;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path.string()).flush();
    }
    std::filesystem::create_directories(mount / "Bulk");
    fmt::print("image: {} files ({} deleted, {} live files written to the mount folder), {} of {} folders in "
               "E:\\Bulk; built in {:.2f} s\n",
        bench::fat_bench_folder_count * bench::fat_bench_files_per_folder, image.deleted_files, image.live_files.size(),
        bench::fat_bench_folder_count - folders_outside_bulk, bench::fat_bench_folder_count,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - build_start).count());

    const nlohmann::json drives = { { "auto", false },
        { "drives",
            { { { "letter", "E" }, { "device", image.path }, { "mount", mount.string() }, { "fs", "FAT32" },
                { "type", "Fixed" } } } } };
    std::ofstream((folder / "drives.json").string()) << drives.dump();
    ::setenv("QUILLMAR_DRIVES", (folder / "drives.json").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    platform::reload_drive_table();

    (void)run_folder_scan("quick"); // warms the page cache
    std::size_t quick_items = 0;
    const double quick_engine = engine_alone_seconds(image.path, false, quick_items);
    const PipelineRun quick = best_run("quick");
    std::size_t deep_items = 0;
    const double deep_engine = engine_alone_seconds(image.path, true, deep_items);
    const PipelineRun deep = best_run("deep");

    fmt::print("\nFAT folder scan of E:\\Bulk through run_scan\n");
    print_run("quick", quick, quick_engine, quick_items);
    print_run("deep ", deep, deep_engine, deep_items);

    std::filesystem::remove_all(folder);
    return 0;
}
