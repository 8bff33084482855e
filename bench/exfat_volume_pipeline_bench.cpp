// The exFAT volume road through run_scan against one recursive deleted-entry listing of fls on the same image: the
// exFAT engine's 1 GiB bench image (200,000 files in 4,000 folders, a quarter of them deleted), read from the page
// cache. The road lists every folder with its own fls run, up to 8 at once; the goal is to take no longer than the
// single recursive fls run. Both times and what each found are printed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    const double fls_seconds = bench::best_seconds(3, [&] { fls_found = fls_deleted_lines(image_path, listing); });
    RoadRun road;
    const double road_seconds = bench::best_seconds(3, [&] { road = run_road(); });

    fmt::print(
        "\nexFAT volume road through run_scan, 1 GiB image: {} files, {} deleted\n", image.files, image.deleted_files);
    fmt::print("  fls -r -d -f exfat: {:.3f} s, {} deleted names listed\n", fls_seconds, fls_found);
    fmt::print("  exFAT volume road:  {:.3f} s, {} deleted files indexed ({} files, task {}); {:.2f}x the fls run\n",
        road_seconds, road.deleted, road.files, road.status, road_seconds / fls_seconds);

    std::filesystem::remove_all(folder);
    return 0;
}
