// The exFAT deep scan, extended, with a 600 s budget, on two builder images: the 1 GiB tree (200,000 files in
// 4,000 folders, a quarter deleted) with its root directory's cluster zeroed, and a 16 GiB sparse volume holding a
// small tree. Prints the time of each pass, what was found against what was planted, and peak resident memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <fmt/format.h>

#include "devices/scan_progress.h"
#include "exfat/deep_scan.h"
#include "platform/file_handle.h"
#include "support/exfat_tree_image.h"
#include "support/resident_memory.h"

namespace {

using namespace quillmar;

class SilentProgress final : public devices::ScanProgressSink {
public:
    void emit_scan_progress(double, std::string_view) override { }
};

std::string temp_path(std::string_view name)
{
    const char* tmp = std::getenv("TMPDIR");
    return fmt::format("{}/{}", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", name);
}

void run_scan(std::string_view title, const bench::ExfatTreeImage& image)
{
    auto volume = platform::FileHandle::open_read_only(image.path);
    if (!volume) {
        fmt::print("{}: {}\n", title, volume.error().message);
        return;
    }
    SilentProgress progress;
    std::map<int, double> pass_seconds;
    const exfat::ExfatPassObserver observer
        = [&](int pass, std::chrono::nanoseconds took, const std::vector<exfat::ExfatFoundItem>&) {
              pass_seconds[pass] = std::chrono::duration<double>(took).count();
          };
    bench::reset_peak_resident();
    const auto start = std::chrono::steady_clock::now();
    const auto items = exfat::scan_exfat_volume_deep(
        *volume, "X:\\", "X:\\", true, std::chrono::seconds(600), progress, {}, observer);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = bench::peak_resident_mib();
    if (!items) {
        fmt::print("{}: {}\n", title, items.error().message);
        return;
    }
    std::map<std::string, std::size_t> by_status;
    for (const exfat::ExfatFoundItem& item : *items)
        ++by_status[std::string(exfat::exfat_status_text(item.status))];
    fmt::print("{}\n  total {:.2f} s, peak resident {:.0f} MiB\n  passes:", title, total, peak);
    for (const auto& [pass, seconds] : pass_seconds)
        fmt::print(" {}={:.2f}s", pass, seconds);
    fmt::print(
        "\n  planted: {} files, {} deleted\n  returned: {} items:", image.files, image.deleted_files, items->size());
    for (const auto& [status, count] : by_status)
        fmt::print(" {} {}", status, count);
    fmt::print("\n");
}

} // namespace

int main()
{
    const auto tree
        = bench::build_exfat_tree_image(temp_path("quillmar_exfat_deep_bench_1g.img"), { .zero_root = true });
    run_scan("1 GiB tree, root cluster zeroed", tree);
    std::remove(tree.path.c_str());

    const auto sparse = bench::build_exfat_tree_image(temp_path("quillmar_exfat_deep_bench_16g.img"),
        { .cluster_count = 4194304, .top_folders = 4, .folders = 40, .files_per_folder = 50 });
    run_scan("16 GiB sparse volume", sparse);
    std::remove(sparse.path.c_str());
    return 0;
}
