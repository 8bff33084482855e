// The exFAT deep scan, extended, with a 600 s budget, on builder images: the 1 GiB tree (200,000 files in 4,000
// folders) with its root directory's cluster zeroed, once with a quarter of the files deleted and once with 4,000
// (all of them fit under the item cap), and a 16 GiB sparse volume holding a small tree. Prints the time of each
// pass, wall and CPU time, peak resident memory, and what was found against what was planted: the deleted files
// found, the live items returned (wanted: none), and where the deleted files came back (below their own folder's
// node, below another folder, or flat in the root).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "devices/scan_progress.h"
#include "exfat/deep_scan.h"
#include "exfat/tree_paths.h"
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

// What a scan's items show against the planted tree.
struct Findings {
    std::size_t deleted_found { 0 };
    std::size_t live_items { 0 };
    std::size_t in_own_folder { 0 }; ///< below the node of the folder the file was deleted from
    std::size_t in_other_folder { 0 };
    std::size_t flat { 0 }; ///< directly in the root
};

// A top folder whose name went with the root has a node named after its first cluster.
bool lies_in_own_folder(std::string_view path, const bench::ExfatTreeFile& file)
{
    std::string_view const folder = core::path_file_name(core::path_parent(path).value_or(""));
    return folder == file.folder || (file.in_top_folder && folder == fmt::format("{:08}", file.folder_cluster));
}

Findings compare(const std::vector<exfat::ExfatFoundItem>& items, const bench::ExfatTreeImage& image)
{
    std::unordered_map<std::uint32_t, const bench::ExfatTreeFile*> deleted;
    std::unordered_set<std::uint32_t> live(image.folder_clusters.begin(), image.folder_clusters.end());
    for (const bench::ExfatTreeFile& file : image.planted) {
        if (file.deleted)
            deleted.emplace(file.first_cluster, &file);
        else
            live.insert(file.first_cluster);
    }
    Findings findings;
    std::unordered_set<std::uint32_t> counted;
    for (const exfat::ExfatFoundItem& item : items) {
        if (live.contains(item.first_cluster)) {
            ++findings.live_items;
            continue;
        }
        const auto planted = deleted.find(item.first_cluster);
        if (item.is_dir || planted == deleted.end() || item.name != planted->second->name
            || !counted.insert(item.first_cluster).second)
            continue;
        ++findings.deleted_found;
        if (exfat::exfat_path_is_child_of(item.path, "X:\\"))
            ++findings.flat;
        else if (lies_in_own_folder(item.path, *planted->second))
            ++findings.in_own_folder;
        else
            ++findings.in_other_folder;
    }
    return findings;
}

double cpu_seconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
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
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto items = exfat::scan_exfat_volume_deep(
        *volume, "X:\\", "X:\\", true, std::chrono::seconds(600), progress, {}, observer);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    const double peak = bench::peak_resident_mib();
    if (!items) {
        fmt::print("{}: {}\n", title, items.error().message);
        return;
    }
    std::map<std::string, std::size_t> by_status;
    for (const exfat::ExfatFoundItem& item : *items)
        ++by_status[std::string(exfat::exfat_status_text(item.status))];
    fmt::print("{}\n  total {:.2f} s wall, {:.2f} s CPU, peak resident {:.0f} MiB\n  passes:", title, total, cpu, peak);
    for (const auto& [pass, seconds] : pass_seconds)
        fmt::print(" {}={:.2f}s", pass, seconds);
    fmt::print(
        "\n  planted: {} files, {} deleted\n  returned: {} items:", image.files, image.deleted_files, items->size());
    for (const auto& [status, count] : by_status)
        fmt::print(" {} {}", status, count);
    const Findings findings = compare(*items, image);
    fmt::print("\n  deleted files found: {} of {} ({:.1f} %); live items returned: {}\n  deleted files below their "
               "own folder's node: {}, below another folder: {}, flat in the root: {}\n",
        findings.deleted_found, image.deleted_files,
        image.deleted_files == 0
            ? 0.0
            : 100.0 * static_cast<double>(findings.deleted_found) / static_cast<double>(image.deleted_files),
        findings.live_items, findings.in_own_folder, findings.in_other_folder, findings.flat);
}

void scan_tree(std::string_view title, std::string_view file_name, const bench::ExfatTreeShape& shape)
{
    const auto tree = bench::build_exfat_tree_image(temp_path(file_name), shape);
    run_scan(title, tree);
    std::remove(tree.path.c_str());
}

} // namespace

int main()
{
    scan_tree("1 GiB tree, root cluster zeroed, 50,000 files deleted", "quillmar_exfat_deep_bench_1g.img",
        { .zero_root = true });
    scan_tree("1 GiB tree, root cluster zeroed, 4,000 files deleted", "quillmar_exfat_deep_bench_1g_few.img",
        { .delete_every = 50, .zero_root = true });
    scan_tree("16 GiB sparse volume", "quillmar_exfat_deep_bench_16g.img",
        { .cluster_count = 4194304, .top_folders = 4, .folders = 40, .files_per_folder = 50 });
    return 0;
}
