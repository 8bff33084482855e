// Carved files brought into the tree as nameless files: what a volume road's carving left in the task's working
// folder, each file at a place its road chooses, with its result folder kept in its path so that two PhotoRec runs
// (whose files share names) never meet in one tree node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

struct NamelessImport {
    /// The carving's output name ("01_raw_photorec_usb"); its result folders are collected.
    std::string output_name;
    /// The tree path of a carved file, given its path relative to the working folder with '/' separators
    /// ("01_raw_photorec_usb.1/f0001.png").
    std::function<std::string(const std::string& relative_path)> tree_path;
    /// At most this many files are imported.
    std::size_t limit { SIZE_MAX };
    /// "Importing nameless files {i}/{n}" goes out for the first file, every 50th and the last, at
    /// lo + max(hi - lo, 0.01) * i / n.
    devices::ProgressBand band;
};

struct NamelessImportCounts {
    std::uint64_t collected { 0 }; ///< files the carving left
    std::uint64_t imported { 0 };
};

/// Adds each collected file (up to the limit, in collection order) as a deleted file without inode, its content
/// sniffed and the carved file its recoverable path, each under its own hold of the store's lock, with the pause
/// gate before each. Errors: Cancelled (what was added stays), the writer's.
[[nodiscard]] foundation::AppResult<NamelessImportCounts> import_nameless_files(
    ScanContext& context, const std::string& task_id, const NamelessImport& import);

} // namespace quillmar::scan
