// The page's reads of a large task: a 1,000,000-file task (800,000 files in 20,000 folders from the synthetic
// builder, 30% of them deleted, plus one folder of 200,000 live files) is built once, then folder pages, name search,
// the whole-tree view and the root's children are timed on it.
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "index/folder_pages.h"
#include "index/search.h"
#include "index/task_store.h"
#include "index/tree_views.h"
#include "index/tree_writer.h"
#include "support/large_task.h"

namespace quillmar::bench {
namespace {

LargeTask& large_task()
{
    static LargeTask* task = new LargeTask(build_large_task());
    return *task;
}

void report_task(benchmark::State& state, const LargeTask& task)
{
    const index::TaskIndex& index = **task.store.find_task_index(task.task_id);
    state.counters["files"] = static_cast<double>(index.file_count());
    state.counters["nodes"] = static_cast<double>(index.nodes().size());
}

void BM_BuildLargeTask(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(large_task().bulk_folder_id);
    state.counters["build_seconds"] = large_task().build_seconds;
    report_task(state, large_task());
}
BENCHMARK(BM_BuildLargeTask)->Iterations(1)->Unit(benchmark::kSecond);

// Direct files of the bulk folder by name: every call selects the page from the folder's 200,000 ids.
void BM_FolderPageDirect(benchmark::State& state)
{
    LargeTask& task = large_task();
    std::uint64_t total = 0;
    for (auto _ : state) {
        auto page = index::list_folder_page(task.store, task.task_id, task.bulk_folder_id, 2, 0, 100, false);
        total = static_cast<std::uint64_t>(page->total);
        benchmark::DoNotOptimize(page);
    }
    state.counters["folder_files"] = static_cast<double>(total);
}
BENCHMARK(BM_FolderPageDirect)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The subtree page of the bulk folder: the first call walks all files and fills the cache...
void BM_FolderPageSubtreeFirstCall(benchmark::State& state)
{
    LargeTask& task = large_task();
    for (auto _ : state) {
        auto page = index::list_folder_page(task.store, task.task_id, task.bulk_folder_id, 2, 0, 100, true);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FolderPageSubtreeFirstCall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ...and the calls after it read the cache, here at a page deep inside the folder.
void BM_FolderPageSubtreeRepeated(benchmark::State& state)
{
    LargeTask& task = large_task();
    for (auto _ : state) {
        auto page = index::list_folder_page(task.store, task.task_id, task.bulk_folder_id, 2, 150000, 100, true);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FolderPageSubtreeRepeated)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchNameFragment(benchmark::State& state)
{
    LargeTask& task = large_task();
    const index::TaskIndex& index = **task.store.find_task_index(task.task_id);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto found = index::search_index_files(
            index, task.task_id, "Minutes_12", std::nullopt, 2, index::default_search_limit);
        rows = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchNameFragment)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Above 8000 nodes the tree holds folders only: about 20,000 live folders plus their /C:/Deleted twins.
void BM_BuildFileTree(benchmark::State& state)
{
    LargeTask& task = large_task();
    std::size_t top = 0;
    for (auto _ : state) {
        auto tree = index::build_file_tree(task.store, task.task_id);
        top = tree->size();
        benchmark::DoNotOptimize(tree);
    }
    std::uint64_t folders = 0;
    for (const index::IndexNode& node : (*task.store.find_task_index(task.task_id))->nodes())
        folders += node.is_folder() ? 1 : 0;
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["top_level"] = static_cast<double>(top);
}
BENCHMARK(BM_BuildFileTree)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder completion that build_file_tree runs first, alone (nothing is missing, so it only walks).
void BM_EnsureDirChain(benchmark::State& state)
{
    LargeTask& task = large_task();
    for (auto _ : state)
        benchmark::DoNotOptimize(index::ensure_dir_chain(task.store, task.task_id));
}
BENCHMARK(BM_EnsureDirChain)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListChildNodesOfRoot(benchmark::State& state)
{
    LargeTask& task = large_task();
    const index::TaskIndex& index = **task.store.find_task_index(task.task_id);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto children = index::list_child_nodes(index, task.task_id, task.root_id);
        rows = children.size();
        benchmark::DoNotOptimize(children);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListChildNodesOfRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillmar::bench

BENCHMARK_MAIN();
