// The benchmarks' large task, written the way the synthetic writer writes live files.
#include "support/large_task.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "index/classification.h"
#include "index/tree_writer.h"
#include "support/synthetic_task.h"

namespace quillmar::bench {

namespace {

constexpr std::uint64_t synthetic_files = 800'000;
constexpr std::uint64_t bulk_files = 200'000;

// Adds the bulk folder's files the way the synthetic writer adds live files.
foundation::AppResult<void> write_bulk_folder(index::TaskStore& store, const std::string& task_id)
{
    std::string name;
    std::string path;
    std::optional<index::TreeWriter> writer;
    for (std::uint64_t i = 0; i < bulk_files; ++i) {
        // i = 0 also satisfies this, so the writer is engaged before ensure_parent_dirs first
        // needs it. The 200,000 files take 400 writers of 500 files each.
        if (i % 500 == 0) {
            writer.emplace(store, task_id);
            TRY(writer->tree_root_node(index::scan_results_root_name));
        }
        // Multiplying by a large odd constant and keeping the upper 32 bits scatters the number
        // part of the name, so names do not arrive in sorted order. i = 1 gives 2654435769 and the
        // name "IMG_435769_1.jpg". The number may repeat, but the trailing i keeps every path
        // unique.
        const std::uint64_t mixed = (i * 0x9E3779B97F4A7C15ULL) >> 32;
        name = fmt::format("IMG_{:06}_{}.jpg", mixed % 1000000, i);
        const std::uint32_t parent = TRY(writer->ensure_parent_dirs(large_task_bulk_folder));
        path = fmt::format("{}/{}", large_task_bulk_folder, name);
        index::IndexItem item;
        item.has_parent = true;
        item.parent_id = parent;
        item.name = name;
        item.path = path;
        item.size = 4096;
        item.category = index::category_of_name(name);
        TRY(store.upsert_in_task_index(task_id, item));
    }
    return {};
}

} // namespace

LargeTask build_large_task()
{
    LargeTask built;
    built.task_id = built.store.create_task("bench", "deep", "volume", "C:")->id;
    const auto start = std::chrono::steady_clock::now();
    SyntheticTaskShape shape;
    shape.file_count = synthetic_files;
    const SyntheticTask synthetic { shape };
    // The bulk folder is written only after the synthetic files succeed, and a failure of either
    // write ends the process, so the timing and the lookups below see a complete task.
    if (!write_synthetic_task(built.store, built.task_id, synthetic) || !write_bulk_folder(built.store, built.task_id))
        std::abort();
    built.build_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const index::TaskIndex& index = **built.store.find_task_index(built.task_id);
    // Both lookups dereference without a check: they rely on the writes above having created the
    // bulk folder and the root.
    built.bulk_folder_id = *index.node_at_path(*index.pool().find(large_task_bulk_folder));
    built.root_id = *index.node_at_path(*index.pool().find("/"));
    return built;
}

} // namespace quillmar::bench
