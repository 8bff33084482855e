// Building one task's index through the tree writer: 1,000,000 files in 20,000 folders, 30% deleted. Prints the
// time, the process's peak resident memory and where the index's memory goes, as counters.
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "index/task_store.h"
#include "index/tree_writer.h"
#include "support/resident_memory.h"
#include "support/synthetic_task.h"

namespace quillmar::bench {
namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

// Minor page faults so far (field 10 of /proc/self/stat): each is a first touch of a fresh page, which is where
// much of a cold build's time goes on virtual machines.
double minor_faults()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; fields are counted after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 10 && fields >> field; ++i) { }
    return field.empty() ? 0.0 : std::stod(field);
}

template <typename Map> double vector_map_mib(const Map& map)
{
    // Node-based map: per entry the node (key, vector header, hash link), plus the vectors' own storage.
    double bytes = static_cast<double>(map.bucket_count() * sizeof(void*));
    for (const auto& [key, ids] : map)
        bytes += 48.0 + static_cast<double>(ids.capacity() * sizeof(std::uint32_t));
    return bytes / mebibyte;
}

// Must run first in the process: the peak resident figure is the process's.
void BM_BuildTaskIndex(benchmark::State& state)
{
    const SyntheticTask task { SyntheticTaskShape {} };
    for (auto _ : state) {
        index::TaskStore store;
        const std::string task_id = store.create_task("bench", "deep", "volume", "C:")->id;
        const double faults_before = minor_faults();
        const auto start = std::chrono::steady_clock::now();
        const auto summary = write_synthetic_task(store, task_id, task);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!summary) {
            state.SkipWithError(foundation::fmt_app_error(summary.error()).c_str());
            return;
        }
        const index::TaskIndex& built = **store.find_task_index(task_id);
        std::uint64_t folder_nodes = 0;
        for (const index::IndexNode& node : built.nodes())
            folder_nodes += node.is_folder() ? 1 : 0;

        state.counters["seconds"] = seconds;
        state.counters["page_faults"] = minor_faults() - faults_before;
        state.counters["peak_rss_MiB"] = resident_mib("VmHWM:");
        state.counters["rss_MiB"] = resident_mib("VmRSS:");
        state.counters["files"] = static_cast<double>(built.file_count());
        state.counters["deleted"] = static_cast<double>(built.deleted_file_count());
        state.counters["folder_nodes"] = static_cast<double>(folder_nodes);
        state.counters["pool_text_MiB"] = static_cast<double>(built.pool().size_bytes()) / mebibyte;
        state.counters["pool_all_MiB"] = static_cast<double>(built.pool().allocated_bytes()) / mebibyte;
        state.counters["nodes_MiB"] = static_cast<double>(built.nodes().allocated_bytes()) / mebibyte;
        state.counters["path_map_MiB"] = static_cast<double>(built.path_map().allocated_bytes()) / mebibyte;
        state.counters["children_MiB"] = vector_map_mib(built.children_map());
        state.counters["folder_files_MiB"] = vector_map_mib(built.folder_files_map());
        state.counters["file_list_MiB"]
            = static_cast<double>(built.files().capacity() * sizeof(std::uint32_t)) / mebibyte;
        // The repair run before every tree view; here every folder exists, so it only looks them up.
        const auto chain_start = std::chrono::steady_clock::now();
        const auto created = index::ensure_dir_chain(store, task_id);
        state.counters["dir_chain_seconds"]
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - chain_start).count();
        benchmark::DoNotOptimize(created);
        benchmark::DoNotOptimize(built.generation());
    }
}
BENCHMARK(BM_BuildTaskIndex)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The generator alone, to separate its cost from the index's.
void BM_GenerateSyntheticFilesOnly(benchmark::State& state)
{
    const SyntheticTask task { SyntheticTaskShape {} };
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        task.for_each_file([&](const SyntheticFile& file) { bytes += file.name.size() + file.folder.size(); });
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["avg_path_bytes"] = static_cast<double>(bytes) / static_cast<double>(task.shape().file_count);
    }
}
BENCHMARK(BM_GenerateSyntheticFilesOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace quillmar::bench

BENCHMARK_MAIN();
