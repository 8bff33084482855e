// The debug view of the $MFT around one folder: the names its own index root lists, then every $FILE_NAME whose
// parent is the folder in the records from 4096 below to 32768 above the folder's record, each with the state of
// its record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "ntfs/live_view.h"
#include "ntfs/record_access.h"
#include "ntfs/scan_environment.h"

namespace quillmar::probe {

constexpr std::uint64_t debug_mft_below = 4096;
constexpr std::uint64_t debug_mft_above = 32768;

struct MftDebugReport {
    /// "Indexed FRN {} name={}" (or "Indexed FRN {}") lines first, then "FRN {} ({state}) name={} size={}" lines.
    std::vector<std::string> lines;
    std::uint64_t dir_frn { 0 };
    std::uint64_t dir_ref { 0 };
    /// The records scanned: first .. end, end not included.
    std::uint64_t first { 0 };
    std::uint64_t end { 0 };
    /// Records read whose in-use flag is clear.
    std::uint32_t free_records { 0 };
};

/// The records first .. end around the folder's record number (first clamped at 0, end saturating).
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> debug_mft_range(std::uint64_t folder_frn);

/// The view over the $MFT. Records are read through its own runs with their update sequences applied; a record
/// that cannot be read is passed over. A "BAAD" record counts as in use.
[[nodiscard]] MftDebugReport debug_mft_query(const ntfs::MftReader& mft, const ntfs::FolderFileId& folder_id);

/// The view on the folder's volume: an empty report for a folder without a drive letter; "Cannot open volume"
/// when its volume cannot be opened; the volume's read error; the folder's lookup error.
[[nodiscard]] core::Result<MftDebugReport> debug_mft_query(
    const std::string& folder, const ntfs::NtfsScanEnvironment& environment);

} // namespace quillmar::probe
