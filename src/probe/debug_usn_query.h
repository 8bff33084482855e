// The debug view of the change journal: over the newest 8,000,000 USNs of the folder's volume, how many named
// records there are, how many carry a deletion-type reason, how many name the folder as parent, how many the
// scan's rule would take, and how many nameless records into the folder are left without a named one.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "ntfs/live_view.h"
#include "ntfs/scan_environment.h"
#include "ntfs/usn_journal.h"

namespace quillmar::probe {

/// How far back from the journal's next USN the view looks.
constexpr std::int64_t debug_usn_window = 8000000;

struct UsnDebugReport {
    std::uint64_t dir_frn { 0 };
    std::uint64_t dir_ref { 0 };
    std::int64_t first_usn { 0 };
    std::int64_t next_usn { 0 };
    /// Named records read.
    std::uint32_t parsed { 0 };
    /// Of those, with a deletion-type reason.
    std::uint32_t delete_reason { 0 };
    /// Of those, whose parent is the folder.
    std::uint32_t parent_match { 0 };
    /// Of those, that the scan's rule takes (each judged alone).
    std::uint32_t accepted { 0 };
    /// Nameless deletion records into the folder that no accepted named record followed, counted by record.
    std::uint64_t unpaired_v4 { 0 };
};

/// The view over the journal controls for the folder. Fails with the journal query's error, or with
/// "READ_USN_JOURNAL: {text}" for a read failure other than end of file and an invalid parameter (the first lowers
/// the record versions to 2; when it persists, the walk restarts once from the first USN, then ends).
[[nodiscard]] core::Result<UsnDebugReport> debug_usn_query(
    ntfs::UsnJournalControls& journal, const std::string& folder, const ntfs::FolderFileId& folder_id);

/// The view on the folder's volume, opened through the environment: "Cannot identify drive letter" without one,
/// else the open's, the folder's and the journal's errors.
[[nodiscard]] core::Result<UsnDebugReport> debug_usn_query(
    const std::string& folder, const ntfs::NtfsScanEnvironment& environment);

} // namespace quillmar::probe
