// The command layer's cost on the page's large task (1,000,000 files): the folder page of the 200,000-file folder,
// the file tree and a search, each through the dispatcher (argument decoding, the pool, JSON encoding of the answer)
// and as the same index call made directly, in the same run; and the preview of a 6000 × 4000 JPEG.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "commands/command_answer.h"
#include "commands/manager_task_bodies.h"
#include "commands/preview_image.h"
#include "core/json.h"
#include "foundation/tree_views.h"
#include "index/folder_pages.h"
#include "index/search.h"
#include "index/tree_views.h"
#include "support/command_harness.h"
#include "support/large_task.h"
#include "support/store_task_bodies.h"

namespace quillmar::bench {
namespace {

namespace fs = std::filesystem;

// The direct calls and the commands share this limit and the search text, so each pair does the
// same index work and the difference is the command layer.
constexpr std::uint64_t page_size = 500;
constexpr std::string_view search_text = "IMG_0001";

// CommandContext needs a dialog provider. This one answers at once with no choice made, so no
// command can wait for a user.
class NoDialogs final : public commands::DialogProvider {
public:
    std::optional<std::string> show_dialog(const commands::DialogRequest&) override { return std::nullopt; }
};

// Fills the update slot of CommandContext without any network access: the check gives an empty
// JSON object and the installation reports success.
class NoUpdates final : public commands::AppUpdates {
public:
    core::Expected<std::string, std::string> check_for_update() override { return std::string("{}"); }
    core::Expected<void, std::string> install_update(const std::string&) override { return {}; }
};

// The write callback of stb_image_write, which delivers the JPEG in many pieces. Each piece has to
// be added behind the earlier ones; context is the vector that collects them.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

// A photo-like 6000 × 4000 JPEG: smooth gradients with some texture, quality 90.
std::vector<std::uint8_t> large_jpeg()
{
    constexpr int width = 6000;
    constexpr int height = 4000;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Three bytes per pixel, row after row: x = 2, y = 1 starts at (6000 + 2) * 3 = 18006.
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // Red rises from left to right and green from top to bottom. Both stay in 0 to 254, as
            // x ends at 5999 and 5999 * 255 / 6000 is 254 in whole numbers.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            // The mask keeps the texture in 0 to 63, weak beside the gradients. For x = 1, y = 1
            // it is 7 ^ 13 = 10.
            pixel[2] = static_cast<std::uint8_t>(((x * 7) ^ (y * 13)) & 0x3F);
        }
    std::vector<std::uint8_t> jpeg;
    stbi_write_jpg_to_func(&append, &jpeg, width, height, 3, pixels.data(), 90);
    return jpeg;
}

// Everything the benchmarks share. The order of the members matters, since they are initialised in
// that order: task_id and bulk_folder_id are copied from large before its store is moved into
// tasks, and the dialogs, updates, exporters and grants exist before harness is given them.
struct World {
    World()
        : large(build_large_task())
        , task_id(large.task_id)
        , bulk_folder_id(large.bulk_folder_id)
        , tasks(task_bodies_over(std::move(large.store)))
        , harness(commands::CommandContext { tasks, dialogs, updates, exporters, grants })
    {
        jpeg = large_jpeg();
        folder = fs::temp_directory_path() / "quillmar-commands-bench";
        fs::create_directories(folder);
        jpeg_path = (folder / "photo.jpg").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the index entry that points to it is made.
        std::ofstream(jpeg_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        // Held to the end of the constructor, so the photo's task and its one file are entered
        // under a single write guard.
        auto guard = tasks.store().write();
        photo_task = (*guard)->create_task("photos", "quick", "folder", folder.string())->id;
        index::IndexItem item;
        item.name = "photo.jpg";
        // Only the place inside the task. The bytes on disk are found through recoverable_path,
        // which is set to the JPEG just written.
        item.path = "/F/photo.jpg";
        item.size = jpeg.size();
        item.category = "image";
        item.recoverable_path = jpeg_path;
        photo_id = *(*guard)->upsert_in_task_index(photo_task, item);
    }
    ~World() { fs::remove_all(folder); }

    // Runs one command to its end and returns the answer's text. A command that does not resolve
    // ends the program, as a quick error answer would otherwise pass for a fast result. Turning
    // the arguments into text happens here and is part of the measured time.
    std::string call(const std::string& command, const core::Json& arguments)
    {
        const testing::CallOutcome outcome = harness.call(command, arguments.dump());
        if (!outcome.resolved)
            std::abort();
        return outcome.text;
    }

    // Without its store once the constructor has run; the task is reached through tasks.store()
    // from then on.
    LargeTask large;
    std::string task_id;
    std::uint32_t bulk_folder_id;
    commands::ManagerTaskBodies tasks;
    NoDialogs dialogs;
    NoUpdates updates;
    commands::EnginePreviewExporters exporters;
    commands::SavePathGrants grants;
    testing::CommandHarness harness;
    std::vector<std::uint8_t> jpeg;
    fs::path folder;
    std::string jpeg_path;
    std::string photo_task;
    std::uint32_t photo_id { 0 };
};

// Builds the world on the first call and returns the same one afterwards. Each benchmark calls it
// ahead of its loop, so the large task and the JPEG are never built inside measured time.
World& world()
{
    static World* built = new World;
    return *built;
}

void BM_FolderPageDirect(benchmark::State& state)
{
    World& w = world();
    std::int64_t total = 0;
    for (auto _ : state) {
        // Taken anew in each round, so the cost of the guard belongs to the direct figure.
        auto guard = w.tasks.store().read();
        auto page = index::list_folder_page(**guard, w.task_id, w.bulk_folder_id, 2, 0, page_size, false);
        total = page->total;
        benchmark::DoNotOptimize(page);
    }
    state.counters["folder_files"] = static_cast<double>(total);
}
// Wall time, because the commands do their work in the pool and the default CPU time covers only
// the main thread. The direct calls use the same clock so that the pairs can be compared.
BENCHMARK(BM_FolderPageDirect)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FolderPageInvoke(benchmark::State& state)
{
    World& w = world();
    const core::Json arguments { { "taskId", w.task_id }, { "nodeId", w.bulk_folder_id }, { "limit", page_size } };
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = w.call("list_files_in_folder_node", arguments).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FolderPageInvoke)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileTreeDirect(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // The tree is built through the write guard, while the folder page and the search use the
        // read guard.
        auto guard = w.tasks.store().write();
        auto tree = index::build_file_tree(**guard, w.task_id);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_FileTreeDirect)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of the command that the direct call has not: the answer's JSON text.
void BM_FileTreeAnswerEncoding(benchmark::State& state)
{
    World& w = world();
    // The lambda is called on the spot to let go of the guard before the loop starts. The tree is
    // built once, and only its encoding is measured.
    auto tree = [&] {
        auto guard = w.tasks.store().write();
        return index::build_file_tree(**guard, w.task_id);
    }();
    // This time and that of the direct call together account for most of what the command does;
    // what the command takes beyond them is the dispatcher's share.
    for (auto _ : state)
        benchmark::DoNotOptimize(commands::answer_array(*tree, foundation::serialize_folder_entry_view));
}
BENCHMARK(BM_FileTreeAnswerEncoding)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileTreeInvoke(benchmark::State& state)
{
    World& w = world();
    const core::Json arguments { { "taskId", w.task_id } };
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = w.call("get_file_tree", arguments).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FileTreeInvoke)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchDirect(benchmark::State& state)
{
    World& w = world();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto guard = w.tasks.store().read();
        // The inner star opens the guard and the outer one takes the index pointer out of the
        // lookup's result. The pointer belongs to the store, so it is used only while the guard is
        // held.
        const index::TaskIndex* task_index = *(*guard)->find_task_index(w.task_id);
        auto found = index::search_index_files(*task_index, w.task_id, search_text, std::nullopt, 2, page_size);
        rows = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchDirect)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchInvoke(benchmark::State& state)
{
    World& w = world();
    const core::Json arguments { { "taskId", w.task_id }, { "query", search_text }, { "limit", page_size } };
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = w.call("search_files", arguments).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SearchInvoke)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture path itself: decode, the triangle filter down to 480 × 320, PNG and Base64.
void BM_PreviewImageRender6000x4000Jpeg(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // Works on the bytes in memory, so neither the index nor the disk takes part. A failed
        // rendering ends the program instead of counting as a fast one.
        auto rendered = commands::render_preview_image(w.jpeg);
        if (!rendered)
            std::abort();
        benchmark::DoNotOptimize(rendered);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(w.jpeg.size());
}
BENCHMARK(BM_PreviewImageRender6000x4000Jpeg)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command on the same file: pictures above 2048 bytes are shown through their first bytes only.
void BM_PreviewFileCommand6000x4000Jpeg(benchmark::State& state)
{
    World& w = world();
    // Names the small photo task, not the large one: the lookup is trivial here and the time is
    // that of the preview.
    const core::Json arguments { { "taskId", w.photo_task }, { "fileId", w.photo_id } };
    for (auto _ : state)
        benchmark::DoNotOptimize(w.call("preview_file", arguments));
}
BENCHMARK(BM_PreviewFileCommand6000x4000Jpeg)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillmar::bench

// Stands outside the namespaces because it defines main. The benchmarks above register themselves
// before main runs, but the world is built only when the first of them starts.
BENCHMARK_MAIN();
