// The directory entry pass over a whole exFAT tree against the reference lister on the same image: a 1 GiB image
// with 4 KiB clusters, 200,000 files in 4,000 folders, a quarter of the files deleted, read from the page cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "exfat/dir_pass.h"
#include "platform/file_handle.h"
#include "support/exfat_tree_image.h"

namespace {

struct BenchImage {
    std::string path;
    std::uint64_t deleted_files { 0 };
};

// Builds the image on the first call and keeps its path and planted count. The benchmark reads
// them, and main asks for the path again to delete the file.
const BenchImage& bench_image()
{
    static const BenchImage image = [] {
        // An unset and an empty TMPDIR both lead to /tmp.
        char const* tmp = std::getenv("TMPDIR");
        std::string const path
            = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillmar_exfat_walk_bench.img";
        const auto built = quillmar::bench::build_exfat_tree_image(path, {});
        return BenchImage { built.path, built.deleted_files };
    }();
    return image;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Breadth-first from the root: read each folder, parse it, take its subfolders from the queue.
std::size_t walk(quillmar::platform::RandomAccessReader& volume)
{
    using namespace quillmar::exfat;
    const auto geometry = read_exfat_geometry(volume).value();
    const auto bitmap = load_exfat_bitmap(geometry, volume).value();
    ExfatDirState state;
    // The root has no directory entry of its own, so it is queued by hand with the cluster from
    // the geometry. Every other folder enters the queue through parsing.
    state.dir_queue.push_back({ geometry.root_cluster, "X:\\" });
    std::unordered_set<std::uint32_t> visited;
    while (!state.dir_queue.empty()) {
        // Moved out and popped before the parsing, which is given the same state and adds to this
        // queue; next therefore keeps its own path.
        const auto next = std::move(state.dir_queue.front());
        state.dir_queue.pop_front();
        // A first cluster is walked once only. Two entries may name the same cluster, as a deleted
        // folder's can be in use again, and a folder leading back to an earlier one would
        // otherwise keep the loop going for ever.
        if (!visited.insert(next.first_cluster).second)
            continue;
        // A folder that cannot be read is left out and the walk goes on with the rest of the
        // queue.
        const auto data = read_exfat_dir_data(geometry, volume, next.first_cluster);
        if (!data)
            continue;
        parse_exfat_dir_entries(*data, next.path, std::nullopt, geometry, volume, quillmar::core::Bytes(bitmap), state,
            ExfatDirPassFlags {});
    }
    // Counts by status and name alone; folders are not told apart from files, and deleted items
    // without a name are left out.
    return static_cast<std::size_t>(std::count_if(state.found.items.begin(), state.found.items.end(),
        [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Del && item.named; }));
}

// Times the whole command, the start of the shell and of fls included, with the listing thrown
// away. A failed run gives -1.0 in place of a time, so with fls absent all three runs fail and
// fls_ms reads -1000.
double time_reference_lister(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(("fls -r -d -f exfat '" + path + "' > /dev/null").c_str());
    const double elapsed = seconds_since(start);
    return status == 0 ? elapsed : -1.0;
}

void BM_ExfatDirWalkAgainstFls(benchmark::State& state)
{
    const BenchImage& image = bench_image();
    auto volume = quillmar::platform::FileHandle::open_read_only(image.path).value();
    walk(volume); // warms the page cache
    double walk_total = 0;
    double fls_total = 0;
    std::size_t found = 0;
    // The walk and fls take turns within each round, so both meet the same load on the machine.
    // Only the walk is reported as the iteration's time; fls is summed beside it for the counters.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = walk(volume);
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        walk_total += elapsed;
        fls_total += time_reference_lister(image.path);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["walk_ms"] = 1000 * walk_total / runs;
    state.counters["fls_ms"] = 1000 * fls_total / runs;
    // A ratio of the two totals: above 1 the walk is the faster one.
    state.counters["fls_over_walk"] = fls_total / walk_total;
    state.counters["deleted_found"] = static_cast<double>(found);
    state.counters["deleted_files"] = static_cast<double>(image.deleted_files);
}

// Manual time makes the benchmark use the value from SetIterationTime. With the usual clock the
// fls run inside the loop would count as well.
BENCHMARK(BM_ExfatDirWalkAgainstFls)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(bench_image().path.c_str());
    return 0;
}
