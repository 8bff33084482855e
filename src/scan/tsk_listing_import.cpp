// The fls listing import of the image scans.
#include "scan/tsk_listing_import.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "index/tree_path.h"
#include "index/tree_writer.h"
#include "platform/app_folders.h"
#include "scan/fls_orphans.h"
#include "scan/fls_volume_structures.h"
#include "scan/folder_branch.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "tools/tool_arguments.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;

// Turns a parsed fls listing into tree entries of one task. Entries are first sorted out into
// folders and files, with the kept orphans joining the files. The folders go in under a single
// lock, because each needs the id of its parent. The files follow in batches, so that the lock is
// free and a pause or cancel can take effect between them. Folders and files are handled as
// pointers into the listing's vectors, which must stay unchanged until the import ends.
constexpr std::size_t file_batch = 200;
constexpr std::string_view lost_path_root = "/Lost Path";

// Counts slashes: "/a" is 1 deep and "/a/b/c" is 3.
std::size_t depth_of(const tools::FlsEntry& entry)
{
    return static_cast<std::size_t>(std::count(entry.path.begin(), entry.path.end(), '/'));
}

AppResult<void> add_folders(
    ScanContext& context, const std::string& task_id, std::vector<const tools::FlsEntry*> folders)
{
    // Parents must come first, since a child finds its parent's id only if that folder was already
    // added. The stable sort keeps listing order within a depth.
    std::stable_sort(folders.begin(), folders.end(),
        [](const tools::FlsEntry* a, const tools::FlsEntry* b) { return depth_of(*a) < depth_of(*b); });
    auto guard = lock_store_for_scan(context.store);
    index::TreeWriter writer = index::new_tree_writer(*guard, task_id);
    const std::uint32_t root = TRY(writer.tree_root_node(index::scan_results_root_name));
    index::TextMap<std::uint32_t> ids { { "/", root } };
    for (const tools::FlsEntry* folder : folders) {
        const auto [parent_path, name] = index::split_tree_path(folder->path);
        const auto parent = ids.find(parent_path);
        // A folder whose parent the listing lacks goes directly below the root, under its own
        // name.
        const std::uint32_t parent_id = parent == ids.end() ? root : parent->second;
        const std::string path = index::normalize_tree_path(folder->path);
        const std::uint32_t id = TRY((*guard).ensure_dir_in_task_index(task_id, true, parent_id, name, path));
        // Keyed by the normalized path. A path listed twice keeps the id of its last entry.
        ids.insert_or_assign(path, id);
    }
    return {};
}

// The placeholder of an address, made when missing; none for an address that names no file.
std::optional<std::string> placeholder_of(const std::filesystem::path& folder, const tools::FlsEntry& entry)
{
    const auto name = tools::tsk_inode_file_name(entry.inode);
    if (!name)
        return std::nullopt;
    // The name comes from the address alone, so entries with the same address share one
    // placeholder.
    const std::filesystem::path path = folder / *name;
    std::error_code error;
    // The unnamed stream creates an empty file and closes it at once. An existing file is left as
    // it is; opening it this way would truncate it.
    if (!std::filesystem::exists(path, error))
        std::ofstream(path, std::ios::binary);
    return path.string();
}

} // namespace

AppResult<std::filesystem::path> tsk_placeholder_folder(std::string_view task_id)
{
    // The id becomes part of a path, so it is checked before the path is built.
    const core::TaskId checked = TRY(checked_task_id(task_id));
    return platform::task_placeholder_path(platform::work_dir(), checked);
}

AppResult<void> import_tsk_listing(
    ScanContext& context, const std::string& task_id, std::vector<tools::FlsEntry> entries)
{
    // fls's orphan folder is none of the image's: of what it lists there, only deleted files no folder names stay,
    // below the lost-path root.
    std::vector<tools::FlsEntry> orphans = take_fls_orphans(entries);
    // An orphan at "/a.jpg" becomes "/Lost Path/a.jpg".
    for (tools::FlsEntry& orphan : orphans)
        orphan.path = std::string(lost_path_root) + orphan.path;
    // Must come before the pointers below are taken, because erasing moves the entries that
    // remain.
    std::erase_if(entries, is_volume_structure_entry);
    std::vector<const tools::FlsEntry*> folders;
    std::vector<const tools::FlsEntry*> files;
    for (const tools::FlsEntry& entry : entries)
        (entry.is_dir ? folders : files).push_back(&entry);
    for (const tools::FlsEntry& orphan : orphans)
        files.push_back(&orphan);
    TRY_VOID(add_folders(context, task_id, std::move(folders)));

    const std::filesystem::path placeholders = TRY(tsk_placeholder_folder(task_id));
    std::error_code error;
    std::filesystem::create_directories(placeholders, error);
    if (files.empty())
        return {};
    const double total = static_cast<double>(files.size());
    std::size_t added = 0;
    for (std::size_t first = 0; first < files.size(); first += file_batch) {
        // The gate stands outside add_to_tree, so a paused scan waits between batches rather than
        // in the middle of one. Its error ends the import here.
        TRY_VOID(pause_gate(context, task_id));
        // 450 files make the batches 0 to 199, 200 to 399 and 400 to 449.
        const std::size_t last = std::min(first + file_batch, files.size());
        const auto add_batch = [&](index::TreeWriter& writer) -> AppResult<void> {
            for (std::size_t i = first; i < last; ++i) {
                const tools::FlsEntry& entry = *files[i];
                // An entry without a placeholder is skipped but still counts in added, so the
                // progress reaches the total.
                if (const auto placeholder = placeholder_of(placeholders, entry))
                    TRY(writer.add_listed_file(
                        entry.path, *placeholder, entry.deleted, entry.inode, entry.size.value_or(0)));
            }
            return {};
        };
        TRY_VOID(add_to_tree(context, task_id, add_batch));
        added = last;
        // For 450 files the fractions are about 0.617 after 200, 0.683 after 400 and 0.70 at the
        // end.
        if (added % file_batch == 0 || added == files.size())
            emit_scan_progress(context, task_id, 0.55 + 0.15 * static_cast<double>(added) / total,
                fmt::format("Importing file entries {}/{}", added, files.size()), Persist::Yes);
    }
    return {};
}

} // namespace quillmar::scan
