// The change-journal pass the folder and volume scans run before the $MFT phases, and the $LogFile pass the phase
// driver runs after them. Their readers are not built yet: both report that they found nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/deleted_entry.h"
#include "ntfs/phased_scan.h"
#include "ntfs/record_names.h"
#include "ntfs/scan_environment.h"

namespace quillmar::ntfs {

struct UsnOutcome {
    std::optional<std::int64_t> first_usn;
    std::optional<std::int64_t> next_usn;
    std::optional<std::string> enum_error;
    std::optional<std::string> journal_error;
    std::uint64_t enum_count { 0 };
    std::uint64_t journal_count { 0 };
    std::vector<DeletedEntry> entries;
    /// Names and parents by record number for the $MFT phases.
    RecordHints hints;
};

/// The deleted entries the change journal names below the folder, with hints. Until the journal reader exists
/// the outcome is empty.
[[nodiscard]] core::Result<UsnOutcome> query_usn_deletions(const std::string& folder, std::uint64_t folder_ref,
    std::uint64_t folder_frn, const FrnSet* scope_frns, const DirectoryMap* dir_map, bool thorough,
    const NtfsScanEnvironment& environment);

/// "USN found {} deletion records", "USN no deletion records yet; continuing", "USN no deletion records",
/// "USN log failed: Access denied" or "USN enumeration failed".
[[nodiscard]] std::string usn_outcome_text(const UsnOutcome& outcome);

struct LogfilePassCounts {
    std::uint32_t logfile { 0 };
    std::uint32_t retry { 0 };
    std::uint32_t pending { 0 };
};

/// The $LogFile recent-delete pass and the delayed retry; with no time remaining it does nothing. Until the
/// $LogFile reader exists it reports its texts and finds nothing.
[[nodiscard]] LogfilePassCounts logfile_pass(const PhaseContext& context, FrnSet seen_frns_copy,
    std::vector<DeletedEntry>& output, CandidateKeySet& seen_keys, FrnSet& seen_frns,
    std::chrono::nanoseconds remaining, bool logfile, bool delayed_retry, const PhaseProgress& progress);

} // namespace quillmar::ntfs
