// Collecting PhotoRec's output and the periodic import while PhotoRec runs, over one result folder of 100,000 small
// carved files in 200 subfolders (PhotoRec's own layout when it splits its output): the collection, and a
// re-import that finds nothing new because everything it collects was imported before.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "index/task_store.h"
#include "support/recording_progress.h"
#include "support/timing.h"
#include "tools/carve_results.h"
#include "tools/carved_files.h"
#include "tools/deep_search_progress.h"

namespace {

using namespace quillmar;
using bench::best_seconds;

constexpr int folder_count = 200;
constexpr int files_per_folder = 500;
// Names the result folder twice over: CarveResults is given it as it stands, and the folder
// written below it is this name with ".1" added, so the two uses must change together.
constexpr const char* output_name = "01_raw_photorec";

// A small JPEG-like file, as most carved files of a camera card are pictures.
void write_carved_files(const std::filesystem::path& result_folder)
{
    // The opening markers of a JPEG (start of image, then APP0) and 200 filler bytes, 204 bytes
    // per file. This is no decodable picture, only the beginning of one.
    const std::string content = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'j');
    // Runs on across the folders and is never reset, so no file name occurs twice: recup_dir.1
    // holds f0000000.jpg to f0000499.jpg, recup_dir.2 starts at f0000500.jpg, and the last file is
    // f0099999.jpg in recup_dir.200.
    int number = 0;
    for (int folder = 1; folder <= folder_count; ++folder) {
        const std::filesystem::path sub = result_folder / fmt::format("recup_dir.{}", folder);
        std::filesystem::create_directories(sub);
        for (int i = 0; i < files_per_folder; ++i, ++number) {
            std::ofstream out(sub / fmt::format("f{:07}.jpg", number), std::ios::binary);
            out << content;
        }
    }
}

struct Workspace {
    std::filesystem::path task_folder;
    tools::CarveResults results;
};

// Benchmark functions receive nothing but their State, so main hands them the workspace through
// this pointer. It must be set before RunSpecifiedBenchmarks and refers to a local of main, which
// outlives the run.
const Workspace* g_workspace = nullptr;

void BM_CollectCarvedFiles(benchmark::State& state)
{
    // Asked for once, outside the loop, so that the time is that of the collection alone.
    const auto folders = g_workspace->results.folders();
    std::size_t collected = 0;
    for (auto _ : state)
        collected = tools::collect_carved_files_below(g_workspace->task_folder, folders, std::nullopt).files.size();
    state.counters["records"] = static_cast<double>(collected);
}
BENCHMARK(BM_CollectCarvedFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    char folder_template[] = "/tmp/quillmar-carved-bench-XXXXXX";
    // mkdtemp fills in the X characters in place and returns the same buffer, so folder stays
    // valid as long as folder_template does. On failure nothing has been created and there is
    // nothing to remove.
    const char* folder = ::mkdtemp(folder_template);
    if (folder == nullptr)
        return 1;
    const std::filesystem::path task_folder = folder;
    // Taken while the task folder is still empty. The result folder is written after it, and
    // folders() is asked only once that folder is complete.
    const tools::CarveResults results = tools::CarveResults::since_now(task_folder, output_name);
    const auto build_start = std::chrono::steady_clock::now();
    write_carved_files(task_folder / (std::string(output_name) + ".1"));
    std::printf("result folder: %d subfolders, %d carved files; written in %.2f s\n", folder_count,
        folder_count * files_per_folder,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - build_start).count());
    const Workspace workspace { task_folder, results };
    g_workspace = &workspace;

    // The same lookup as in the benchmark function, again kept out of the measured time.
    const auto folders = results.folders();
    tools::CarvedCollection collection;
    const double collect
        = best_seconds(5, [&] { collection = tools::collect_carved_files_below(task_folder, folders, std::nullopt); });
    std::printf("collect_carved_files: %.1f ms (goal under 2000 ms), %zu records, %llu more counted\n", collect * 1000,
        collection.files.size(), static_cast<unsigned long long>(collection.left_out));

    // The guard that write() returns is a temporary and is gone at the end of the statement that
    // creates the task, so nothing is held when the progress report is handed the same store.
    index::TaskStoreLock store;
    const std::string task_id
        = store.write().value()->create_task("carve", "deep", "device", "\\\\.\\PhysicalDrive1")->id;
    // Kept outside the context because it is what carries over between calls: the first report
    // fills it, the later ones find their files in it, and its size gives the import counts
    // printed below.
    tools::SeenPathSet seen;
    testing::NullProgress progress;
    tools::DeepSearchProgress context { 7200.0, 0.15, 0.75, seen, progress, store, task_id, true,
        std::chrono::nanoseconds(0), std::chrono::seconds(20), results, std::nullopt, nullptr };
    // Timed once only, not as the best of several runs: after this call seen is filled, and a
    // second call would measure the re-import instead.
    const auto first_start = std::chrono::steady_clock::now();
    tools::report_deep_search_progress(context, std::chrono::seconds(20));
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - first_start).count();
    const std::size_t imported = seen.size();
    // Moves on by 20 s with each repeated report, as in a search that is still running: the first
    // re-import passes 40 s, the next 60 s.
    std::chrono::seconds elapsed { 20 };
    const double again = best_seconds(5, [&] {
        elapsed += std::chrono::seconds(20);
        tools::report_deep_search_progress(context, elapsed);
    });
    // Both counts come from seen, before and after the re-imports. If they are equal, the repeated
    // reports added nothing, which is the case the second time is meant to show.
    std::printf("periodic import: first %.1f ms (%zu files imported); re-import with nothing new %.1f ms (goal under "
                "1000 ms), %zu imported in all\n",
        first * 1000, imported, again * 1000, seen.size());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(fmt::format("rm -rf '{}'", folder).c_str());
    return 0;
}
