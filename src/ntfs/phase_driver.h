// The phase driver of the phased $MFT scan: opens the volume, runs the phases in the order the options choose
// within one budget, then the $LogFile pass, and returns the accepted candidates with their statistics.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "ntfs/phase_context.h"
#include "ntfs/phased_scan.h"
#include "ntfs/scan_environment.h"

namespace quillmar::ntfs {

/// Record estimate of the driver: bitmap bytes x 8 (saturating), or 0x400000 without a bitmap or below 0x20000
/// bytes.
[[nodiscard]] std::uint64_t phase_record_estimate(std::size_t bitmap_bytes);

/// Runs one phased scan of the borrowed scope on the opened volume.
[[nodiscard]] core::Result<MftPhaseResult> run_mft_phases(const DirectoryScope& scope, const NtfsVolume& volume,
    std::chrono::nanoseconds budget, const RecordHints* hints, const MftScanOptions& options, NtfsScanSender& sender,
    const NtfsScanEnvironment& environment);

/// The same on the letter's volume, opened for the run. Fails with the display text of a volume that cannot be
/// opened or read.
[[nodiscard]] core::Result<MftPhaseResult> run_mft_phases(const DirectoryScope& scope, char letter,
    std::chrono::nanoseconds budget, const RecordHints* hints, const MftScanOptions& options, NtfsScanSender& sender,
    const NtfsScanEnvironment& environment);

/// Builds the folder's scope on the opened volume first, then runs the phases with it.
[[nodiscard]] core::Result<std::pair<DirectoryScope, MftPhaseResult>> build_dir_frn_map_then_scan(
    const NtfsVolume& volume, const std::string& folder_path, std::chrono::nanoseconds budget, const RecordHints* hints,
    const MftScanOptions& options, NtfsScanSender& sender, const NtfsScanEnvironment& environment);

/// The same on the volume of the folder's letter, opened for the run. "Cannot identify drive letter" for a path
/// without one.
[[nodiscard]] core::Result<std::pair<DirectoryScope, MftPhaseResult>> build_dir_frn_map_then_scan(
    const std::string& folder_path, std::chrono::nanoseconds budget, const RecordHints* hints,
    const MftScanOptions& options, NtfsScanSender& sender, const NtfsScanEnvironment& environment);

/// The paged phase. It skips the records already accepted, and leaves the context's seen record numbers as they
/// were.
void phase_paged_mft(PhaseContext& context);

} // namespace quillmar::ntfs
