// The nameless-files import of carved results.
#include "scan/nameless_import.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/utf16.h"
#include "scan/folder_branch.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "tools/carve_results.h"
#include "tools/carved_files.h"

namespace quillmar::scan {

namespace {

// Collects what a carving left below the working folder, asks the caller's tree_path for each
// file's place and adds the files one by one. The path handed to tree_path starts at the working
// folder, which keeps the result folder in it.
constexpr std::size_t progress_every = 50;

// Falls back to the file's full path when it has no usable path below base: an error, an empty
// result (such as another drive) or a leading "..".
std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& base)
{
    std::error_code error;
    std::filesystem::path relative = std::filesystem::relative(file, base, error);
    if (error || relative.empty() || *relative.begin() == "..")
        relative = file;
    std::string text = core::utf8_lossy(relative.string());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

foundation::AppResult<NamelessImportCounts> import_nameless_files(
    ScanContext& context, const std::string& task_id, const NamelessImport& import)
{
    const std::filesystem::path work_folder = TRY(task_work_folder(task_id));
    const auto folders = tools::photorec_result_dirs(work_folder, import.output_name);
    const tools::CarvedCollection collection = tools::collect_carved_files_below(work_folder, folders, std::nullopt);
    NamelessImportCounts counts;
    // Includes the files the collection left out, so collected can exceed imported even when the
    // limit was not reached.
    counts.collected = collection.files.size() + collection.left_out;
    const std::size_t count = std::min(collection.files.size(), import.limit);
    // An empty or reversed band still moves: with lo and hi at 0.90 and 4 files, the first file
    // gives 0.9025.
    const double span = std::max(import.band.hi - import.band.lo, 0.01);
    for (std::size_t i = 0; i < count; ++i) {
        const tools::CarvedFile& file = collection.files[i];
        TRY_VOID(pause_gate(context, task_id));
        const std::string tree_path = import.tree_path(relative_text(file.disk_path, work_folder));
        TRY(add_to_tree(context, task_id, [&](index::TreeWriter& writer) {
            return writer.add_disk_file(tree_path, file.disk_path, true, std::nullopt, false);
        }));
        ++counts.imported;
        // The index is zero-based, so 120 files are announced at 1, 51, 101 and 120.
        if (i % progress_every == 0 || i + 1 == count) {
            const double done = static_cast<double>(i + 1) / static_cast<double>(count);
            emit_scan_progress(context, task_id, import.band.lo + span * done,
                fmt::format("Importing nameless files {}/{}", i + 1, count), Persist::Yes);
        }
    }
    return counts;
}

} // namespace quillmar::scan
