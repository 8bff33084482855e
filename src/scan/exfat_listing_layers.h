// The exFAT road's listing of a whole volume taken apart folder by folder: each folder's deleted entries written
// into the index as one layer, level by level from the root, so the page hears of each folder as it would while
// walking the volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "scan/fls_layer.h"
#include "scan/scan_context.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

/// Folders deeper than this are not taken apart: a damaged folder structure that leads back into itself lists
/// ever longer paths.
inline constexpr std::size_t deepest_listed_folder = 64;

/// One folder's part of a volume listing.
struct FlsListedFolder {
    std::string path; ///< relative to the volume root, "/"-separated, no leading "/"; empty for the root
    std::vector<tools::FlsEntry> entries; ///< the folder's own entries, in listing order
};

/// The entries grouped by the folder that holds them (the path above their last segment), in the order a walk from
/// the root meets the folders: the root first, then level by level, and within a level by parent and then by first
/// appearance in the listing. fls lists a folder's whole subtree before its next sibling, so that is the folders'
/// own order. Folders without entries are left out; so are the entries of folders deeper than deepest (counted in
/// dropped).
[[nodiscard]] std::vector<FlsListedFolder> split_fls_listing(
    std::vector<tools::FlsEntry> entries, std::size_t deepest, std::size_t& dropped);

/// Where the layers below the root go and the band of their progress texts (P0..P1).
struct FlsLayerImportPlan {
    char drive_letter { 'E' };
    bool under_deleted_root { true };
    devices::ProgressBand band;
};

/// Writes each folder (none of them the root) as a layer (import_listed_folder), in order, waiting out a pause
/// before each; a cancel ends the loop, leaving what was written. Sends "Enumerating directories..." after each
/// folder and "Directory enumeration completed ({} items)" at P1. The number of nodes written. Errors: a folder's
/// import (what earlier folders wrote stays).
[[nodiscard]] foundation::AppResult<std::uint64_t> import_fls_layers(ScanContext& context, const std::string& task_id,
    const FlsLayerImportPlan& plan, std::vector<FlsListedFolder> folders, FlsFolderCache& cache);

} // namespace quillmar::scan
