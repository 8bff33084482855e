// Whole-volume deleted scans, quick and thorough, on a synthetic volume of 1,000,000 records (a fifth of them
// deleted files), read from the page cache; `fls -r -d` on the same image is timed in the same run as the peer.
// Each scan's whole result (items, texts, audit counters) is then compared with the one recorded for this image,
// through the SHA-256 of its transcript: a faster scan must report the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/sha256.h"
#include "ntfs/deleted_scans.h"
#include "support/ntfs_scan_transcript.h"
#include "support/ntfs_synthetic_image.h"
#include "support/resident_memory.h"
#include "support/timing.h"

namespace {

using namespace quillmar;

// QUILLMAR_NTFS_BENCH_RECORDS changes the size for a quick run.
std::uint64_t const bench_records = [] {
    // The digests below are compared only when this comes out at 1,000,000.
    char const* text = std::getenv("QUILLMAR_NTFS_BENCH_RECORDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000ull;
}();

// The transcripts' digests of the scans of the 1,000,000-record image.
constexpr std::uint64_t recorded_records = 1'000'000;
// Lower-case hex, 64 characters, compared as text with what sha256_hex returns. A change to the
// image builder or to the transcript's format changes the digest just as a change in the scan
// does.
constexpr std::string_view recorded_quick = "9cd2ebed09fb1c97a9072e47f3b656fd26fe2ffe3438e8bfc2ad729756999512";
constexpr std::string_view recorded_thorough = "8edece365c976a19161e5bc0b2ff1d91c02519c381ae101e7cf5d78c0a1b17f9";

// Path of the image. main sets it before the first scan, and the device lookups below read it when
// they are called.
std::string g_image;

struct ScanRun {
    std::size_t items { 0 };
    std::string note;
};

// Runs one whole scan and keeps just the item count and the audit text; the items themselves are
// released on return.
ScanRun scan_once(bool thorough)
{
    ntfs::NtfsScanEnvironment environment;
    // Any drive letter leads to the image, so "E:\\" works without a drive table.
    environment.device_path_of = [](char) { return g_image; };
    auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
    // Nobody reads messages here, so the receiving end is closed before the scan starts; the
    // result comes back as the return value.
    receiver.close();
    const auto message = ntfs::scan_volume_deleted("E:\\", std::chrono::hours(1), thorough, sender, environment);
    // std::get throws when the message holds something other than a scan output, so a failed scan
    // cannot pass for a very fast one.
    const auto& output = std::get<ntfs::FolderScanOutput>(message);
    return { output.items.size(), output.note.value_or(output.text) };
}

// Runs a further scan, outside the timed ones, with the sender that transcript_of supplies, and
// hashes the text made from it. The hash reads the transcript's own bytes, so the string has to
// stay alive until the digest is made.
std::string transcript_digest(bool thorough)
{
    ntfs::NtfsScanEnvironment environment;
    environment.device_path_of = [](char) { return g_image; };
    std::string const transcript = testing::transcript_of([&](ntfs::NtfsScanSender& sender) {
        return ntfs::scan_volume_deleted("E:\\", std::chrono::hours(1), thorough, sender, environment);
    });
    return core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(transcript.data()), transcript.size()));
}

// Prints the comparison; false when a recorded result differs.
bool matches_recorded(std::string_view mode, std::string_view recorded, const std::string& digest)
{
    // An image of another size has no recorded digest. Its digest is printed and the result counts
    // as a match, so a quick run with fewer records can still exit with 0.
    if (bench_records != recorded_records) {
        fmt::print("{} results: transcript {} (nothing recorded for this image)\n", mode, digest);
        return true;
    }
    const bool same = digest == recorded;
    fmt::print("{} results: {} (transcript {})\n", mode,
        same ? "identical to the recorded ones" : "DIFFER FROM THE RECORDED ONES", digest);
    return same;
}

void BM_scan_volume_deleted(benchmark::State& state)
{
    // Arg(0) is the quick scan and Arg(1) the thorough one.
    const bool thorough = state.range(0) != 0;
    std::size_t items = 0;
    for (auto _ : state)
        items = scan_once(thorough).items;
    state.counters["items"] = static_cast<double>(items);
    // The total is iterations times records: two iterations over 1,000,000 records in 4 s give
    // 500,000 a second.
    state.counters["records_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * bench_records), benchmark::Counter::kIsRate);
}

void BM_fls_recursive_deleted(benchmark::State& state)
{
    std::string const command = fmt::format("fls -r -d '{}' >/dev/null 2>&1", g_image);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("fls failed");
    }
}

// Two iterations are fixed because one pass over the whole volume is long enough to time.
BENCHMARK(BM_scan_volume_deleted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_fls_recursive_deleted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

// The exit code carries the comparison: 0 when both digests match or nothing is recorded for this
// size, 1 when one differs or the image could not be built.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_image = (std::filesystem::temp_directory_path() / fmt::format("quillmar-ntfs-volume-bench-{}.img", ::getpid()))
                  .string();
    auto image = bench::build_synthetic_ntfs_image(g_image, bench_records);
    if (!image) {
        fmt::print(stderr, "synthetic image: {}\n", image.error().message);
        return 1;
    }
    (void)scan_once(false); // warms the page cache

    benchmark::RunSpecifiedBenchmarks();

    ScanRun quick;
    ScanRun thorough;
    // The peak is reset before each mode; otherwise the thorough figure could show memory that the
    // quick scan had used.
    bench::reset_peak_resident();
    // The lambda assigns to quick in each round, so the last round's items and note are the ones
    // printed, whichever round was fastest.
    const double quick_seconds = bench::best_seconds(2, [&] { quick = scan_once(false); });
    const double quick_peak = bench::peak_resident_mib();
    bench::reset_peak_resident();
    const double thorough_seconds = bench::best_seconds(2, [&] { thorough = scan_once(true); });
    const double thorough_peak = bench::peak_resident_mib();
    std::string const fls = fmt::format("fls -r -d '{}' >/dev/null 2>&1", g_image);
    const double fls_seconds = bench::best_seconds(2, [&] { (void)std::system(fls.c_str()); });

    fmt::print("\n$MFT of {} records ({} deleted files)\n", bench_records, image->deleted_count);
    // The last column is the tool's time over the scan's: 12 s against 0.5 s prints 24.00x, and
    // above 1 the scan is faster.
    fmt::print("scan_volume_deleted quick   : {:8.3f} s  {:8} items  peak RSS {:7.1f} MiB  fls/scan {:6.2f}x\n",
        quick_seconds, quick.items, quick_peak, fls_seconds / quick_seconds);
    fmt::print("scan_volume_deleted thorough: {:8.3f} s  {:8} items  peak RSS {:7.1f} MiB  fls/scan {:6.2f}x\n",
        thorough_seconds, thorough.items, thorough_peak, fls_seconds / thorough_seconds);
    fmt::print("fls -r -d                   : {:8.3f} s\n", fls_seconds);
    fmt::print("quick audit   : {}\nthorough audit: {}\n", quick.note, thorough.note);
    // Both comparisons are stored before they are combined. Calling them inside the && would skip
    // the thorough one when the quick one differs.
    const bool quick_same = matches_recorded("quick   ", recorded_quick, transcript_digest(false));
    const bool thorough_same = matches_recorded("thorough", recorded_thorough, transcript_digest(true));

    benchmark::Shutdown();
    std::filesystem::remove(g_image);
    return quick_same && thorough_same ? 0 : 1;
}
