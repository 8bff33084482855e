// The change-journal pass the folder and volume scans run before the $MFT phases: which files below the scope the
// journal says were recently deleted or renamed, with full paths, and the name and parent hints the phases use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/frn.h"
#include "ntfs/record_names.h"
#include "ntfs/scan_environment.h"
#include "ntfs/usn_journal.h"
#include "ntfs/usn_record.h"

namespace quillmar::ntfs {

struct UsnOutcome {
    /// The journal's range from the first query; both absent when that query failed.
    std::optional<std::int64_t> first_usn;
    std::optional<std::int64_t> next_usn;
    std::optional<std::string> enum_error;
    std::optional<std::string> journal_error;
    /// Entries added while the enumeration ran (0 when it failed).
    std::uint64_t enum_count { 0 };
    /// Entries added by the journal reads and the record-number check (saturating).
    std::uint64_t journal_count { 0 };
    /// In the order found.
    std::vector<DeletedEntry> entries;
    /// Names and parents by record number for the $MFT phases.
    RecordHints hints;
};

/// The scope the pass works in.
struct UsnPassContext {
    /// The scope folder (the volume root for a whole-volume scan).
    std::string folder;
    /// Its full file reference and its 48-bit record number.
    std::uint64_t folder_ref { 0 };
    std::uint64_t folder_frn { 0 };
    /// Directory record numbers that count as inside the scope; null: only the folder itself.
    const FrnSet* scope_frns { nullptr };
    /// The scope's directories (record number -> name and parent), which rebuild paths of plain names.
    const DirectoryMap* dir_map { nullptr };
    /// The whole-volume thorough mode: every parent counts, hints are noted for any record.
    bool thorough { false };
};

/// What one pass builds up: the entries, the "record|path" keys shared by all its stages, and the hints.
struct UsnPassState {
    std::vector<DeletedEntry> entries;
    std::unordered_set<std::string> keys;
    RecordHints hints;
};

/// Checks record numbers the journal named only without a name against the $MFT: the entries their records yield
/// below the context's scope path (mft_validate_frns).
using PendingRecordCheck = std::function<std::vector<DeletedEntry>(
    const std::vector<std::uint64_t>& record_numbers, const RecordParseContext& context)>;

/// The pass over the journal controls: the journal query, a read of the last 8,000,000 USNs of the journal, the
/// enumeration of the files around the folder (all with thorough), a second read of the same range with the
/// hints in place, and the check of the records left pending. Failures of the controls are kept as texts in the
/// outcome and the pass goes on.
[[nodiscard]] UsnOutcome query_usn_deletions(
    UsnJournalControls& journal, const UsnPassContext& context, const PendingRecordCheck& check_pending);

/// The pass on the scan's opened volume, its journal found through the environment's live view and pending
/// records checked against its $MFT. An empty outcome when the folder text has no drive letter.
[[nodiscard]] UsnOutcome query_usn_deletions(
    const NtfsVolume& volume, const UsnPassContext& context, const NtfsScanEnvironment& environment);

/// The pass on the volume of the folder's letter, opened for it. An empty outcome without a drive letter; the
/// open's error when the volume cannot be opened or read.
[[nodiscard]] core::Result<UsnOutcome> query_usn_deletions(const std::string& folder, std::uint64_t folder_ref,
    std::uint64_t folder_frn, const FrnSet* scope_frns, const DirectoryMap* dir_map, bool thorough,
    const NtfsScanEnvironment& environment);

/// One journal read from start over the journal's range, at most 256 KiB per call: whole records in turn through
/// process_usn_records with a pending set of its own, whose remaining record numbers join pending at the end.
/// Returns the entries it added, or "READ_USN_JOURNAL: {text}" for a failure other than end of file and an
/// invalid parameter (met first: retried at version 2; again: the read restarts once from the first USN).
[[nodiscard]] core::Result<std::uint64_t> read_usn_journal(UsnJournalControls& journal, const UsnPassContext& context,
    const UsnJournalData& data, std::int64_t start, UsnPassState& state, FrnSet& pending);

/// The records of one output buffer (after its 8-byte next value): nameless qualifying records of the scope go to
/// pending, named ones note hints and may become entries. Bytes that hold no record are stepped over by the length
/// they announce when it is at least 8 and fits, else by 8.
void process_usn_records(core::Bytes buffer, const UsnPassContext& context, UsnPassState& state, FrnSet& pending);

/// One named record as an entry, when it qualifies (or was pending), lies below the scope and has an accepted
/// parent, under a new "record|path" key.
void add_usn_deleted_item(const UsnRecord& record, const UsnPassContext& context, UsnPassState& state, FrnSet& pending);

/// Adds the last component of name to the hints of frn when it passes the noise filter, unless the hints already
/// hold 8192 (relaxed) or 64 (strict) other record numbers.
void usn_candidate_filter(RecordHints& hints, std::uint64_t frn, std::string_view name, bool relaxed);

/// The path a journal name names: a name holding '\' or '/' is a path of its own (with a drive prefix) or below
/// the folder; a plain name is joined to the folder as a safe component. None when a component is "." or "..",
/// or holds a control character.
[[nodiscard]] std::optional<std::string> usn_name_path(std::string_view name, std::string_view folder);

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
