// The flat import of carved files below a scanned folder.
#include "scan/carved_folder_import.h"

#include <optional>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "index/path_forms.h"
#include "index/tree_path.h"
#include "index/tree_writer.h"
#include "tools/carve_results.h"
#include "tools/carved_files.h"

namespace quillmar::scan {

namespace {

// More carved files than one collection holds can never share a name.
constexpr std::size_t max_name_suffix = tools::carved_file_cap;

std::string with_suffix(std::string_view name, std::size_t number)
{
    const auto extension = core::file_extension(name);
    if (!extension)
        return fmt::format("{} ({})", name, number);
    return fmt::format("{} ({}).{}", core::file_stem(name), number, *extension);
}

// The file on disk the node at a tree path stands for: none when no node is there, empty for a node without one.
std::optional<std::string_view> disk_path_at(const index::TaskIndex& index, const std::string& tree_path)
{
    const auto path_offset = index.pool().find(index::normalize_tree_path(tree_path));
    const auto id = path_offset ? index.node_at_path(*path_offset) : std::nullopt;
    const index::IndexNode* node = id ? index.node(*id) : nullptr;
    if (node == nullptr)
        return std::nullopt;
    return index.pool().view_at(node->recoverable_path).value_or(std::string_view {});
}

// The first of name, "stem (1).ext", "stem (2).ext", ... below folder_path that is free or already this file's.
std::optional<std::string> free_tree_path(
    const index::TaskIndex& index, const std::string& folder_path, std::string_view name, const std::string& disk_path)
{
    const std::string recorded = core::utf8_lossy(disk_path);
    for (std::size_t number = 0; number <= max_name_suffix; ++number) {
        const std::string tree_path = folder_path + "/" + (number == 0 ? std::string(name) : with_suffix(name, number));
        const auto holder = disk_path_at(index, tree_path);
        if (!holder || *holder == recorded)
            return tree_path;
    }
    return std::nullopt;
}

} // namespace

foundation::AppResult<void> import_carved_files(TaskStoreLock& store, const std::string& task_id,
    const std::string& folder, const std::filesystem::path& output_folder)
{
    const std::filesystem::path task_folder = output_folder.parent_path();
    const auto results = tools::photorec_result_dirs(task_folder, output_folder.filename().string());
    if (results.empty())
        return {};
    const std::string folder_path = index::tree_path_from_windows(folder);
    const tools::CarvedCollection carved = tools::collect_carved_files_below(task_folder, results, std::nullopt);

    auto guard = lock_store_for_scan(store);
    index::TreeWriter writer = index::new_tree_writer(*guard, task_id);
    TRY(writer.tree_root_node(index::scan_results_root_name));
    const index::TaskIndex* task_index = TRY(guard->find_task_index(task_id));
    for (const tools::CarvedFile& file : carved.files) {
        const std::string name = std::filesystem::path(file.disk_path).filename().string();
        if (name.empty() || !core::is_valid_utf8(name))
            continue;
        const auto tree_path = free_tree_path(*task_index, folder_path, name, file.disk_path);
        if (!tree_path)
            continue;
        (void)writer.add_disk_file(*tree_path, file.disk_path, true, std::nullopt, false);
    }
    return {};
}

} // namespace quillmar::scan
