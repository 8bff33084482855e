// The FAT12/16/32 deleted-file scan: deleted directory entries found breadth-first from the root, and optionally
// the orphan cluster chains that no entry reaches.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devices/scan_progress.h"
#include "fat/fat_dir_entries.h"
#include "platform/random_access_reader.h"

namespace quillmar::fat {

/// The fixed band of the folder scan.
constexpr devices::ProgressBand folder_scan_band { 0.82, 0.88 };

using FatClock = std::function<std::chrono::steady_clock::time_point()>;

struct FatScanOptions {
    bool orphan_scan { false };
    /// The directory phase stops when it passes; the orphan phase runs only before it.
    std::chrono::nanoseconds time_limit { std::chrono::seconds(120) };
    /// Monotonic time; empty means the steady clock.
    FatClock clock;
};

/// What differs between the entry points.
struct FatScanRun {
    std::string root_path; ///< path of the root directory ("E:\" or a scope folder)
    std::optional<std::string> scope; ///< entries outside it are dropped; orphan chains are placed in it
    /// Where on the task's bar the scan reports; every report goes to the sink already mapped into it.
    devices::ProgressBand band;
};

/// Scans an open volume or image. Errors: the geometry's (Corrupt, BadSignature, Io), Corrupt "invalid FAT32 root
/// cluster {}", and the read errors of the FAT12/16 root region, of directory clusters and of chains (volume
/// boundary errors of a chain only skip that directory or end the orphan phase). The deadline never fails it.
/// The items come in the order found: at most 16384 once the orphan phase has added some.
[[nodiscard]] core::Result<std::vector<FatFoundItem>> scan_fat_volume(platform::RandomAccessReader& volume,
    const FatScanRun& run, const FatScanOptions& options, devices::ScanProgressSink& progress);

/// Scans an image file; the root directory is drive_letter + ":\" (case unchanged).
[[nodiscard]] core::Result<std::vector<FatFoundItem>> scan_fat_image(const std::string& image_path, char drive_letter,
    const FatScanOptions& options, devices::ProgressBand band, devices::ScanProgressSink& progress);

/// Scans the volume of drive_letter for the deleted entries below scope, at their paths on the drive (the root
/// directory is drive_letter + ":\"), and places orphan chains in scope; reports in the fixed band 0.82..0.88.
[[nodiscard]] core::Result<std::vector<FatFoundItem>> scan_fat_volume_band(
    char drive_letter, std::string_view scope, const FatScanOptions& options, devices::ScanProgressSink& progress);

/// Scans the volume of drive_letter; the root directory is drive_letter + ":\" (case unchanged).
[[nodiscard]] core::Result<std::vector<FatFoundItem>> scan_fat_deleted(
    char drive_letter, const FatScanOptions& options, devices::ProgressBand band, devices::ScanProgressSink& progress);

} // namespace quillmar::fat
