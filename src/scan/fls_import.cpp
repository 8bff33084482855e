// The fls import into a task's index.
#include "scan/fls_import.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "index/path_forms.h"
#include "index/tree_path.h"
#include "index/tree_writer.h"
#include "index/volume_paths.h"
#include "scan/fls_entry_filters.h"
#include "tools/fls_parser.h"
#include "tools/scan_path.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;

// Turns fls entries into nodes of a task's index. Both imports run the same writing loop and
// differ in the function that gives each entry its tree path. The caller's folder cache moves into
// the writer and comes back after the last entry, so later calls of the same walk find the folders
// made before. The lookup by folder path reads that cache, so it can answer only once an import
// has filled it.
std::string slashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string entry_tree_path(const tools::FlsEntry& entry, char letter, bool under_deleted_root)
{
    // An entry without a path is taken to lie at the root: the name "a.txt" gives "/a.txt".
    const std::string source_path = entry.path.empty() ? "/" + slashes(entry.name) : slashes(entry.path);
    if (under_deleted_root)
        return index::lost_deleted_folder_path(letter, source_path);
    const std::string windows_path = tools::normalize_scan_path(letter, source_path, entry.name);
    // The lost-files mapping works on the Windows form and needs the drive's root, such as "E:\",
    // so the change to a tree path comes last.
    return index::tree_path_from_windows(index::map_lost_files_path(windows_path, fmt::format("{}:\\", letter)));
}

// Each entry at the tree path place gives it, under one hold of the store's write lock; see import_fls_output.
template <typename Place>
AppResult<FlsImportCounts> write_entries(TaskStoreLock& store, const std::string& task_id,
    const std::vector<tools::FlsEntry>& entries, FlsFolderCache& cache, Place&& place)
{
    // Returning before the exchange below leaves the caller's cache as it was.
    if (entries.empty())
        return FlsImportCounts {};
    auto guard = store.write();
    if (!guard)
        return core::failure(foundation::AppError::other("Database lock unavailable (TSK indexing interrupted)"));
    // std::exchange, unlike a plain move, makes sure the caller's cache is empty while it is lent
    // out, whatever state a moved-from map would have.
    index::TreeWriter writer(**guard, task_id, std::exchange(cache, {}));
    FlsImportCounts counts;
    // The root is made even when every entry is then passed over.
    TRY(writer.tree_root_node(index::scan_results_root_name));
    for (const tools::FlsEntry& entry : entries) {
        // Passed-over entries are counted nowhere, so total can be smaller than the number of
        // entries given.
        if (entry.inode.empty() || is_skipped_fls_entry(entry))
            continue;
        const std::string tree_path = place(entry);
        if (entry.is_dir) {
            TRY(writer.add_deleted_folder(tree_path, 0, entry.inode));
            ++counts.folders;
        } else {
            TRY(writer.add_deleted_file(
                tree_path, entry.name, std::nullopt, entry.size.value_or(0), entry.inode, entry.modified));
            ++counts.files;
        }
    }
    counts.total = counts.folders + counts.files;
    cache = writer.take_folder_cache();
    return counts;
}

} // namespace

AppResult<FlsImportCounts> import_fls_output(TaskStoreLock& store, const std::string& task_id, char drive_letter,
    bool under_deleted_root, std::vector<tools::FlsEntry> entries, FlsFolderCache& cache)
{
    return write_entries(store, task_id, entries, cache,
        [&](const tools::FlsEntry& entry) { return entry_tree_path(entry, drive_letter, under_deleted_root); });
}

AppResult<FlsImportCounts> import_fls_orphans(TaskStoreLock& store, const std::string& task_id, char drive_letter,
    std::vector<tools::FlsEntry> entries, FlsFolderCache& cache)
{
    // The letter goes into the path as it stands, so it is upper-cased here: 'e' with
    // "/Sub/deep.bin" gives "/Lost Path/E/Sub/deep.bin".
    const char letter = core::ascii_upper(drive_letter);
    return write_entries(store, task_id, entries, cache, [letter](const tools::FlsEntry& entry) {
        return fmt::format("/Lost Path/{}/{}", letter, tools::normalize_fls_path(slashes(entry.path)));
    });
}

std::optional<std::uint32_t> fls_folder_node(
    char drive_letter, std::string_view folder_path, const FlsFolderCache& cache)
{
    const std::string_view trimmed = core::trim_white_space(folder_path);
    if (trimmed.empty() || cache.empty())
        return std::nullopt;
    // The path is built as entry_tree_path builds it for under_deleted_root. Folders imported at
    // their own place on the drive are not looked for.
    const std::string deleted_path
        = index::lost_deleted_folder_path(drive_letter, "/" + tools::normalize_fls_path(trimmed));
    // The writer keeps folders under the paths they are stored at, inside the drive's virtual root.
    const std::string key = index::normalize_tree_path(index::map_virtual_root(deleted_path));
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    return std::nullopt;
}

} // namespace quillmar::scan
