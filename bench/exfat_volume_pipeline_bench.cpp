// The exFAT volume road through run_scan against one recursive deleted-entry listing of fls on the same image: the
// exFAT engine's 1 GiB bench image (200,000 files in 4,000 folders, a quarter of them deleted), read from the page
// cache. The road lists the volume with one recursive fls run and writes it folder by folder; the goal is at most
// 1.5 times the plain recursive fls run, every deleted file indexed. Wall and CPU times (this process and the fls
// runs it waited for) and what each found are printed; the machine may be shared, so compare the two in one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/drive_table.h"
#include "scan/scan_driver.h"
#include "support/exfat_tree_image.h"
#include "support/timing.h"

namespace {

using namespace quillmar;

class SilentEvents final : public scan::EventSink {
public:
    void emit_event(std::string_view, const core::Json&) override { }
};

struct RoadRun {
    std::uint64_t files { 0 };
    std::uint64_t deleted { 0 };
    std::string status;
};

RoadRun run_road()
{
    scan::SteadyScanClock clock;
    SilentEvents events;
    scan::TaskStoreLock store;
    scan::ScanControl control;
    scan::ScanContext context { events, store, control, clock, scan::default_scan_routes() };
    std::string id;
    {
        auto guard = store.write();
        id = (*guard)->create_task("bench", "quick", "volume", "E:\\")->id;
    }
    control.register_scan_control(id);
    const auto result = scan::run_scan(context, id);
    if (!result)
        fmt::print(stderr, "run_scan: {}\n", foundation::fmt_app_error(result.error()));
    RoadRun run;
    auto guard = store.write();
    if (const auto index = (*guard)->find_task_index(id)) {
        run.files = (*index)->file_count();
        run.deleted = (*index)->deleted_file_count();
    }
    run.status = (*guard)->find_task(id)->status;
    return run;
}

// Wall and CPU seconds of one timed piece of work; CPU counts this process and every child it waited for.
struct Times {
    double wall { 0 };
    double cpu { 0 };
};

double cpu_seconds_so_far()
{
    double seconds = 0;
    for (const int who : { RUSAGE_SELF, RUSAGE_CHILDREN }) {
        rusage usage {};
        ::getrusage(who, &usage);
        for (const timeval& time : { usage.ru_utime, usage.ru_stime })
            seconds += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }
    return seconds;
}

// The run with the shortest wall time of a few.
Times best_times(int runs, const std::function<void()>& work)
{
    Times best { 1e30, 0 };
    for (int i = 0; i < runs; ++i) {
        const double cpu_before = cpu_seconds_so_far();
        const double wall = bench::best_seconds(1, work);
        if (wall < best.wall)
            best = { wall, cpu_seconds_so_far() - cpu_before };
    }
    return best;
}

// Deleted names fls lists recursively (one line each, folders among them).
std::uint64_t fls_deleted_lines(const std::string& image, const std::filesystem::path& output)
{
    const std::string command = fmt::format("fls -r -d -f exfat '{}' > '{}'", image, output.string());
    if (std::system(command.c_str()) != 0)
        return 0;
    std::ifstream in(output);
    std::uint64_t lines = 0;
    for (std::string line; std::getline(in, line);)
        lines += line.empty() ? 0 : 1;
    return lines;
}

} // namespace

int main()
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / fmt::format("quillmar-exfat-pipeline-bench-{}", ::getpid());
    std::filesystem::create_directories(folder / "data");
    const std::string image_path = (folder / "volume.img").string();
    const bench::ExfatTreeImage image = bench::build_exfat_tree_image(image_path, {});
    const nlohmann::json drives
        = { { "auto", false }, { "drives", { { { "letter", "E" }, { "device", image_path }, { "fs", "exFAT" } } } } };
    std::ofstream((folder / "drives.json").string()) << drives.dump();
    ::setenv("QUILLMAR_DRIVES", (folder / "drives.json").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    platform::reload_drive_table();

    const std::filesystem::path listing = folder / "fls.txt";
    std::uint64_t fls_found = fls_deleted_lines(image_path, listing); // warms the page cache
    const Times fls_times = best_times(3, [&] { fls_found = fls_deleted_lines(image_path, listing); });
    RoadRun road;
    const Times road_times = best_times(3, [&] { road = run_road(); });

    fmt::print(
        "\nexFAT volume road through run_scan, 1 GiB image: {} files, {} deleted\n", image.files, image.deleted_files);
    fmt::print("  fls -r -d -f exfat: {:.3f} s wall, {:.3f} s CPU, {} deleted names listed\n", fls_times.wall,
        fls_times.cpu, fls_found);
    fmt::print("  exFAT volume road:  {:.3f} s wall, {:.3f} s CPU, {} deleted files indexed ({} files, task {})\n",
        road_times.wall, road_times.cpu, road.deleted, road.files, road.status);
    fmt::print("  road / fls: {:.2f}x wall, {:.2f}x CPU (goal: at most 1.5x wall, all {} deleted files indexed)\n",
        road_times.wall / fls_times.wall, road_times.cpu / fls_times.cpu, image.deleted_files);

    std::filesystem::remove_all(folder);
    return 0;
}
