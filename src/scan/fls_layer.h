// One folder of an exFAT volume listed with fls and written into a task's index (a "layer"): what the import is
// asked and answers, the shape of the import road in the routes table, and where a task's fls log lies.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "index/task_store.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

struct ScanContext;

/// The folder to list and where its entries go.
struct FlsLayerRequest {
    char drive_letter { 'E' };
    std::string device; ///< "\\.\X:" or an image path
    std::filesystem::path fls_path;
    std::string folder_inode; ///< a Sleuth Kit address; any other text lists nothing
    std::string folder_path; ///< relative to the volume root, "/"-separated; empty for the root
    bool under_deleted_root { true }; ///< entries go below the drive's "Deleted" tree
    std::chrono::nanoseconds time_limit { std::chrono::seconds(60) };
    std::optional<std::filesystem::path> log_path;
};

/// A listed subfolder still to be listed.
struct FlsFolderItem {
    std::string inode;
    std::string path;
};

struct FlsLayerResult {
    std::uint64_t imported { 0 }; ///< nodes written, folders and files
    std::vector<FlsFolderItem> subfolders;
};

/// Normalised tree path to folder node id, lent to the import by its caller for a whole walk.
using FlsFolderCache = index::TextMap<std::uint32_t>;

/// Lists the folder, writes its deleted entries into the task's index under the store's write lock and sends
/// "scan-tree-layer-updated" when a non-root folder gained nodes. Listing errors come back unchanged.
using FlsLayerImport = std::function<foundation::AppResult<FlsLayerResult>(
    ScanContext& context, const std::string& task_id, const FlsLayerRequest& request, FlsFolderCache& cache)>;

/// The fls layer import of the routes table. Unless the folder inode is a Sleuth Kit address (nothing then, fls
/// not run): sends the fls command as a text, lists the folder's entries within the time limit (appending a block
/// to the log when given), keeps the usable direct children, writes the deleted ones (import_fls_output) and,
/// for a non-root folder that gained nodes, sends "scan-tree-layer-updated" with the folder's node. Every subfolder
/// comes back, live ones too: a deleted file may lie in a live folder. A listing fls did not finish is written as
/// far as it goes, logged, and marks the task's scan partial with its reason. The listing's error unchanged.
[[nodiscard]] foundation::AppResult<FlsLayerResult> import_fls_layer(
    ScanContext& context, const std::string& task_id, const FlsLayerRequest& request, FlsFolderCache& cache);

/// The entries one listing of the folder gave, filtered and written as import_fls_layer does once fls has run.
[[nodiscard]] foundation::AppResult<FlsLayerResult> import_listed_folder(ScanContext& context,
    const std::string& task_id, const FlsLayerRequest& request, std::vector<tools::FlsEntry> entries,
    FlsFolderCache& cache);

/// work/tasks/{task id}/fls_{X}_exfat.log; X is the letter, upper-cased when it is a-z. The errors of
/// task_work_folder.
[[nodiscard]] foundation::AppResult<std::filesystem::path> exfat_fls_log_path(
    std::string_view task_id, char drive_letter);

/// The first of fls_{X}_exfat.log, fls_{X}.log, fls_H.log and fls_h.log in the task's working folder that is a
/// regular file; none when no such file exists or can be examined, or the text is no task id.
[[nodiscard]] std::optional<std::filesystem::path> find_fls_log(std::string_view task_id, char drive_letter);

} // namespace quillmar::scan
