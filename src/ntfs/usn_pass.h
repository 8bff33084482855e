// The change-journal pass the folder and volume scans run before the $MFT phases. Its reader is not built yet: it
// reports that it found nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "ntfs/deleted_entry.h"
#include "ntfs/frn.h"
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

/// The keys of a map keyed by record number; the map is consumed.
template <typename Value>
[[nodiscard]] std::vector<std::uint64_t> usn_map_keys(std::unordered_map<std::uint64_t, Value>&& map)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(std::max<std::size_t>(4, map.size()));
    for (const auto& entry : map)
        keys.push_back(entry.first);
    map.clear();
    return keys;
}

} // namespace quillmar::ntfs
