// A task for the carving tests: its working folder, its store behind the one lock, and the progress context the
// deep content search would hand to the PhotoRec drivers; plus stand-ins for PhotoRec and file digests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "index/task_store.h"
#include "support/recording_progress.h"
#include "support/temp_dir.h"
#include "support/text_files.h"
#include "support/tool_scripts.h"
#include "tool_fakes.h"
#include "tools/deep_search_progress.h"

namespace quillmar::tools::testing_support {

struct CarvingTask {
    CarvingTask()
    {
        task_id = store.write().value()->create_task("carve", "deep", "device", "\\\\.\\PhysicalDrive1")->id;
    }

    /// The context of one deep content search into output_name, started now.
    DeepSearchProgress context(std::string output_name = "01_raw_photorec")
    {
        return DeepSearchProgress { 7200.0, 0.15, 0.75, seen, progress, store, task_id, true,
            std::chrono::nanoseconds(0), std::chrono::seconds(20),
            CarveResults::since_now(folder.path(), std::move(output_name)), std::nullopt, nullptr };
    }

    /// The tree paths of the task's file nodes, in creation order.
    std::vector<std::string> indexed_files()
    {
        const auto guard = store.read().value();
        const index::TaskIndex* task_index = guard->find_task_index(task_id).value();
        std::vector<std::string> paths;
        for (const std::uint32_t id : task_index->files())
            paths.push_back(task_index->pool().string_at(task_index->node(id)->tree_path).value_or(""));
        return paths;
    }

    std::filesystem::path output_base(std::string_view name = "01_raw_photorec") const
    {
        return std::filesystem::path(folder.path()) / name;
    }

    quillmar::testing::TempDir folder;
    index::TaskStoreLock store;
    std::string task_id;
    SeenPathSet seen;
    quillmar::testing::RecordingProgress progress;
};

using quillmar::testing::fake_photorec;
using quillmar::testing::file_sha256;

} // namespace quillmar::tools::testing_support
