// The page's large task of the benchmarks: 1,000,000 files (800,000 in 20,000 folders from the synthetic builder,
// 30% of them deleted, plus one folder of 200,000 live files), built into a task store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "index/task_store.h"

namespace quillmar::bench {

/// The folder that holds the 200,000 live files.
inline constexpr std::string_view large_task_bulk_folder = "/C/Data/bulk";

struct LargeTask {
    index::TaskStore store;
    std::string task_id;
    std::uint32_t bulk_folder_id { 0 };
    std::uint32_t root_id { 0 };
    double build_seconds { 0 };
};

/// Builds the task (several seconds); aborts when the store refuses it.
[[nodiscard]] LargeTask build_large_task();

} // namespace quillmar::bench
