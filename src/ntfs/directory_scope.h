// Building the directory scope of a folder (live tree plus the directories' index roots) or of a whole volume
// (every directory record of the $MFT).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "devices/scan_progress.h"
#include "ntfs/phased_scan.h"
#include "ntfs/scan_environment.h"

namespace quillmar::ntfs {

/// Most directories a folder scope holds.
constexpr std::size_t folder_scope_dir_limit = 4096;
/// Most directories a volume index holds.
constexpr std::size_t volume_index_dir_limit = 32768;
/// Deepest level the folder walk lists.
constexpr std::uint64_t folder_walk_depth_limit = 64;

/// The folder's scope: the folder, its live subdirectories and those its directories' index roots name (deleted
/// ones too), up to 4096 directories and 64 levels, read from the volume the folder lies on. The error of the
/// folder's file-id query when it has none.
[[nodiscard]] core::Result<DirectoryScope> build_dir_frn_map(
    const std::string& folder_path, const NtfsVolume& volume, const NtfsScanEnvironment& environment);

/// The whole volume's scope from its directory records, read as 1024 blocks of 4096 records (up to 32768
/// directories), within budget unless no_time_limit. With include_deleted, deleted directories and the names
/// below them are added too.
[[nodiscard]] DirectoryScope build_volume_dir_index(const std::string& root, const NtfsVolume& volume,
    std::chrono::nanoseconds budget, bool include_deleted, bool no_time_limit, bool relaxed_noise,
    devices::ScanProgressSink& progress, const NtfsScanEnvironment& environment);

/// Opens the letter's volume and builds the folder's scope; none on any failure.
[[nodiscard]] std::optional<DirectoryScope> open_scope_volume(
    const std::string& folder_path, char letter, const NtfsScanEnvironment& environment);

} // namespace quillmar::ntfs
