// The FAT deleted-file scan against fls -r -d on one FAT32 image of 100,000 files in 2,000 folders, a third of
// them deleted.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fat/fat_scan.h"
#include "support/fat_synthetic_image.h"
#include "support/recording_progress.h"
#include "support/timing.h"

namespace {

using quillmar::bench::best_seconds;

using Image = quillmar::bench::FatBenchImage;

// Scans the image once and returns the number of items. A failed scan ends the program, so it can
// never appear as a fast run with few items.
std::size_t scan_once(const Image& image, bool orphan_scan)
{
    quillmar::fat::FatScanOptions options;
    options.orphan_scan = orphan_scan;
    options.time_limit = std::chrono::seconds(600);
    quillmar::testing::NullProgress progress;
    const auto items = quillmar::fat::scan_fat_image(image.path, 'E', options, { 0.0, 1.0 }, progress);
    if (!items) {
        std::fprintf(stderr, "scan failed: %s\n", items.error().message.c_str());
        std::exit(1);
    }
    return items->size();
}

// Runs fls once and counts its output lines by their newlines. A line cut in two by the 64 KiB
// buffer still counts once, since only its end is counted. Reading to the end of the pipe keeps
// fls from stalling on a full pipe and puts its whole output into the time.
std::size_t fls_once(const Image& image)
{
    FILE* pipe = ::popen(fmt::format("fls -r -d '{}'", image.path).c_str(), "r");
    std::size_t lines = 0;
    std::array<char, 65536> buffer {};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        lines += static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + got, '\n'));
    ::pclose(pipe);
    return lines;
}

// Lets the benchmark functions reach the image built in main, which sets the pointer before any of
// them runs.
const Image* g_image = nullptr;

void BM_ScanFatDeleted(benchmark::State& state)
{
    std::size_t found = 0;
    // The benchmark's argument switches the orphan scan: 0 runs without it, 1 with it.
    for (auto _ : state)
        found = scan_once(*g_image, state.range(0) != 0);
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanFatDeleted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlsRecursiveDeleted(benchmark::State& state)
{
    std::size_t lines = 0;
    for (auto _ : state)
        lines = fls_once(*g_image);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FlsRecursiveDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    char folder_template[] = "/tmp/quillmar-fat-bench-XXXXXX";
    // The folder's name is written into folder_template itself, so that array must live until the
    // removal at the end.
    const char* folder = ::mkdtemp(folder_template);
    if (folder == nullptr)
        return 1;
    const auto build_start = std::chrono::steady_clock::now();
    const Image image = quillmar::bench::build_fat_bench_image(folder);
    g_image = &image;
    std::printf("image: %u folders, %u files, %zu deleted; built in %.2f s\n", quillmar::bench::fat_bench_folder_count,
        quillmar::bench::fat_bench_folder_count * quillmar::bench::fat_bench_files_per_folder, image.deleted_files,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - build_start).count());

    fls_once(image); // warm the page cache for both sides
    // Overwritten by each run, so the counts printed are those of the last one.
    std::size_t found = 0;
    std::size_t fls_lines = 0;
    // The printed comparison leaves the orphan scan out; its cost shows only in the benchmark with
    // argument 1. The ratio divides the best fls time by the best scan time, so 10 ms against 50
    // ms gives 5.0x.
    const double scan = best_seconds(5, [&] { found = scan_once(image, false); });
    const double fls = best_seconds(3, [&] { fls_lines = fls_once(image); });
    std::printf("FAT scan (the scan_fat_deleted procedure, on the image): %.1f ms, %zu items; fls -r -d: %.1f ms, "
                "%zu lines; fls / scan = %.1fx\n",
        scan * 1000, found, fls * 1000, fls_lines, fls / scan);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the benchmarks, which still read the image through g_image.
    std::system(fmt::format("rm -rf '{}'", folder).c_str());
    return 0;
}
