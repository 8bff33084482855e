// Writes the benchmarks' large task (1,000,000 files, one folder of 200,000) as a scan file, through the same
// writer as the page's Save Scan, for the page benchmark to load. Prints how long building and writing took and
// the file's size.
// Usage: large_scan_file <path of the scan file>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "commands/save_path_grants.h"
#include "commands/scan_file.h"
#include "support/large_task.h"
#include "support/store_task_bodies.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace quillmar;
    if (argc != 2) {
        fmt::print(stderr, "usage: large_scan_file <path of the scan file>\n");
        return 2;
    }
    const std::string path = argv[1];
    bench::LargeTask task = bench::build_large_task();
    const double build_seconds = task.build_seconds;
    commands::ManagerTaskBodies bodies = bench::task_bodies_over(std::move(task.store));
    // The save dialog's grant, which the page's Save Scan obtains from the user.
    commands::SavePathGrants grants;
    grants.grant(path);
    const auto start = std::chrono::steady_clock::now();
    auto saved = commands::save_scan_file(bodies, grants, path, std::chrono::system_clock::now());
    if (!saved) {
        fmt::print(stderr, "large_scan_file: {}\n", saved.error());
        return 1;
    }
    const double write_seconds = seconds_since(start);
    fmt::print("task of 1,000,000 files built in {:.1f} s; scan file written in {:.1f} s, {:.0f} MB\n", build_seconds,
        write_seconds, static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    return 0;
}
