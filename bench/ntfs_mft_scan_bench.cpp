// $MFT scan throughput on a synthetic volume of 1,000,000 records (a fifth of them deleted files), read from the
// page cache, with 1 and 8 workers; `fls -r -d` on the same image is timed in the same run as the peer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ipc/volume_opener.h"
#include "ntfs/mft_scan.h"
#include "support/ntfs_synthetic_image.h"
#include "support/timing.h"

namespace {

using namespace quillmar;

// QUILLMAR_NTFS_BENCH_RECORDS changes the size for a quick run.
std::uint64_t const bench_records = [] {
    // Unset means 1,000,000 records. The text is read as a decimal number, so "50000" gives 50,000
    // and text without leading digits gives 0.
    char const* text = std::getenv("QUILLMAR_NTFS_BENCH_RECORDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000ull;
}();
// Handed to the scan as piece_records. 1,000,000 records divide into 244 full pieces of 4096 and a
// last one of 576.
constexpr std::uint32_t chunk_records = 4096;

// volume and mft are optional because they can only be opened once the image is on disk. mft is
// given a pointer to the reader inside volume, so volume is filled first; members are destroyed in
// reverse order, so mft also goes first.
struct BenchVolume {
    bench::SyntheticNtfsImage image;
    std::optional<ipc::OpenedVolume> volume;
    std::optional<ntfs::MftReader> mft;
    // Starts with record 5, the root directory of an NTFS volume; main adds the image's folders
    // before the first scan.
    ntfs::FrnSet scope { 5 };
    ntfs::DirectoryMap directories;
};

// Benchmark functions receive nothing but their State, so they reach the volume through this
// pointer. It refers to a local of main and must be set before scan_once or a benchmark runs.
BenchVolume* g_volume = nullptr;

// Built anew for each scan, because the deadline counts from the moment of the call. scope_set and
// directories are borrowed from g_volume, which must outlive the scan.
ntfs::MftScanArgs scan_args()
{
    ntfs::MftScanArgs args;
    args.context.scope_path = "E:\\";
    args.context.scope_frn = 5;
    args.context.scope_set = &g_volume->scope;
    args.context.directories = &g_volume->directories;
    args.piece_records = chunk_records;
    args.deadline = { std::chrono::steady_clock::now(), std::chrono::hours(1), {} };
    return args;
}

// One whole-volume chunked scan; returns entries found and records scanned.
std::pair<std::uint64_t, std::uint64_t> scan_once(std::uint64_t workers)
{
    ntfs::MftScanStats stats;
    const auto entries = ntfs::parallel_mft_chunk_scan(*g_volume->volume, *g_volume->mft, scan_args(), workers, stats);
    // A failed scan reports zero entries, which the benchmark then sees as a mismatch with the
    // image's deleted count.
    if (!entries)
        return { 0, 0 };
    return { entries->size(), stats.scanned };
}

void BM_parallel_mft_chunk_scan(benchmark::State& state)
{
    std::uint64_t const workers = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t scanned = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        const auto [entries, records] = scan_once(workers);
        // found keeps the last iteration's count for the check below, while scanned adds up over
        // the iterations because the rate divides the total by the total time.
        found = entries;
        scanned += records;
    }
    if (found != g_volume->image.deleted_count)
        state.SkipWithError(fmt::format("found {} of {} deleted files", found, g_volume->image.deleted_count).c_str());
    // kIsRate divides by the measured time: 10,000,000 records scanned in 4 s show as 2.5 million
    // a second.
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(scanned), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(scanned * g_volume->mft->record_size()));
}

// Starts the tool through the shell, so its process start is part of the time. The listing goes to
// /dev/null to keep terminal output out of the measurement.
void BM_fls_recursive_deleted(benchmark::State& state)
{
    std::string const command = fmt::format("fls -r -d '{}' >/dev/null 2>&1", g_volume->image.path);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("fls failed");
    }
    // Nothing is read back from the tool, so its rate takes each iteration as one pass over
    // bench_records records.
    state.counters["records_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * bench_records), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * bench_records * g_volume->mft->record_size()));
}

// Arg(1) and Arg(8) arrive as state.range(0), the worker count. Wall time is used because the CPU
// time of the calling thread would miss work done on other threads.
BENCHMARK(BM_parallel_mft_chunk_scan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fls_recursive_deleted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Takes the flags the library knows out of argv before anything else runs.
    benchmark::Initialize(&argc, argv);
    // The process id keeps two runs at the same time from writing the same image.
    std::string const path
        = (std::filesystem::temp_directory_path() / fmt::format("quillmar-ntfs-bench-{}.img", ::getpid())).string();
    auto image = bench::build_synthetic_ntfs_image(path, bench_records);
    if (!image) {
        fmt::print(stderr, "synthetic image: {}\n", image.error().message);
        return 1;
    }
    BenchVolume volume;
    volume.image = *image;
    // The folders have consecutive record numbers from first_folder. Folder 7 is entered as
    // first_folder + 7 with parent 5 and the name d0007, and also joins the scope.
    for (std::uint64_t i = 0; i < image->folder_count; ++i) {
        volume.scope.insert(image->first_folder + i);
        volume.directories[image->first_folder + i] = { 5, fmt::format("d{:04}", i) };
    }
    // A failed open is carried over into the result of the volume data, so the one check below
    // covers both steps.
    auto opened = ipc::open_volume(path);
    const auto data = opened ? ntfs::ntfs_volume_data(opened->reader())
                             : core::Result<ntfs::NtfsVolumeData>(core::fail(opened.error()));
    if (!data) {
        fmt::print(stderr, "volume data: {}\n", data.error().message);
        return 1;
    }
    // The volume moves to its final place before the address of its reader is taken for the $MFT
    // source.
    volume.volume.emplace(std::move(*opened));
    auto mft = ntfs::MftReader::open(ntfs::RawMftSource { &volume.volume->reader(), ntfs::geometry_of(*data), 0 });
    if (!mft) {
        fmt::print(stderr, "$MFT: {}\n", mft.error().message);
        return 1;
    }
    volume.mft.emplace(std::move(*mft));
    g_volume = &volume;
    scan_once(8); // warms the page cache

    benchmark::RunSpecifiedBenchmarks();

    // The peer comparison in one place: best of a few rounds each, same image, same run.
    const double scan8 = bench::best_seconds(3, [] { scan_once(8); });
    const double scan1 = bench::best_seconds(2, [] { scan_once(1); });
    std::string const fls = fmt::format("fls -r -d '{}' >/dev/null 2>&1", path);
    const double fls_seconds = bench::best_seconds(2, [&] { (void)std::system(fls.c_str()); });
    // Decimal megabytes, as the MB/s figures below: 1,000,000 records of 1,024 bytes would be
    // 1,024 MB.
    const double mft_mb = static_cast<double>(bench_records * volume.mft->record_size()) / 1e6;
    fmt::print(
        "\n$MFT of {} records ({:.0f} MB, {} deleted files)\n", bench_records, mft_mb, volume.image.deleted_count);
    fmt::print("parallel_mft_chunk_scan, 1 worker : {:8.3f} s  {:12.0f} records/s  {:8.0f} MB/s\n", scan1,
        bench_records / scan1, mft_mb / scan1);
    fmt::print("parallel_mft_chunk_scan, 8 workers: {:8.3f} s  {:12.0f} records/s  {:8.0f} MB/s\n", scan8,
        bench_records / scan8, mft_mb / scan8);
    fmt::print("fls -r -d                         : {:8.3f} s\n", fls_seconds);
    fmt::print("ratio fls / scan with 8 workers   : {:8.1f}x\n", fls_seconds / scan8);
    std::size_t listed = 0;
    // Counts one entry for each newline. Error output is dropped so that messages cannot be
    // counted as entries.
    if (FILE* pipe = ::popen(fmt::format("fls -r -d '{}' 2>/dev/null", path).c_str(), "r")) {
        for (int c = 0; (c = std::fgetc(pipe)) != EOF;)
            listed += c == '\n' ? 1 : 0;
        ::pclose(pipe);
    }
    fmt::print("fls listed {} deleted entries; the scan found {}\n", listed, scan_once(8).first);

    benchmark::Shutdown();
    g_volume = nullptr;
    std::filesystem::remove(path);
    return 0;
}
