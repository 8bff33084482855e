// Recent deletions read from the bytes of the $LogFile: log records that free a FILE record, delete an attribute or
// delete an entry from a directory's index, found by their shape rather than through the log's page structure, and
// merged into one candidate per deleted file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "ntfs/frn.h"
#include "ntfs/logfile_pages.h"

namespace quillmar::ntfs {

namespace logfile_operation {
constexpr std::uint16_t initialize_file_record_segment = 2;
constexpr std::uint16_t deallocate_file_record_segment = 3;
constexpr std::uint16_t delete_attribute = 6;
constexpr std::uint16_t delete_index_entry_root = 13;
constexpr std::uint16_t delete_index_entry_allocation = 15;
} // namespace logfile_operation

/// A deleted file as the log tells it: its parent directory and name, its record, or both.
struct LogFileCandidate {
    bool has_parent { false };
    /// The parent directory's 48-bit record number; valid when has_parent.
    std::uint64_t parent { 0 };
    std::optional<std::string> name;
    /// The 48-bit record number of the deleted file; 0 for none.
    std::uint64_t record { 0 };
    /// The sequence number of the deleted file's reference, when the log names the whole reference (an index entry
    /// does). A record keeps the number it had when freed until another file takes it, so this tells the deleted
    /// file apart from later files of the same record.
    std::optional<std::uint16_t> sequence {};
    /// The name's $FILE_NAME flags mark a directory.
    bool is_directory { false };

    friend bool operator==(const LogFileCandidate&, const LogFileCandidate&) = default;
};

/// What a phase knew of a record it put off reading. The phases defer records by number only; the $LogFile pass
/// reads only the keys.
struct PendingRecord { };

/// Records the $MFT phases deferred, by 48-bit record number.
using PendingRecordMap = std::unordered_map<std::uint64_t, PendingRecord>;

/// The candidates of one log scan, one per key in the order first met: by file reference (record and sequence
/// number) when the log gave one, by record number when it gave the record alone, or, for a candidate without a
/// record, by its parent; each kind of key in a map of its own, so that a directory's number never meets a file's
/// and the names of two files that held one record one after the other never mix.
class LogFileCandidateMap {
public:
    /// A candidate with neither record nor parent is dropped. A key met again keeps its values and only fills its
    /// gaps: a record number, a parent, a name (with its directory flag).
    void merge(LogFileCandidate candidate);
    [[nodiscard]] std::vector<LogFileCandidate> list() const { return m_candidates; }
    [[nodiscard]] std::size_t size() const { return m_candidates.size(); }

private:
    std::vector<LogFileCandidate> m_candidates;
    std::unordered_map<std::uint64_t, std::size_t> m_by_reference;
    std::unordered_map<std::uint64_t, std::size_t> m_by_record;
    std::unordered_map<std::uint64_t, std::size_t> m_by_parent;
};

void merge_logfile_candidate(LogFileCandidateMap& candidates, LogFileCandidate candidate);

/// The name and parent of a deleted file in a log record's redo data. Operation 6 reads a $FILE_NAME value
/// (parent at 0, name length at 64, namespace at 65, name at 66) and takes target_record as the file's record.
/// Operation 13 reads an index entry (file reference at 0, entry length at 8, key length at 10 of at least 66, a
/// $FILE_NAME key at 16 whose parent is target_record), taking the entry's reference as the record and its sequence
/// number; redo data that is no such entry is read as a $FILE_NAME value without a record. Records below 12 count
/// as none. The $FILE_NAME flags (at 0x38) say whether the name is a directory's. Fails for a DOS name, an empty
/// name or a name past the data, with the log offset (base_offset) in the message.
[[nodiscard]] core::Result<LogFileCandidate> decode_logfile_name(std::uint16_t operation, core::Bytes redo_data,
    std::optional<std::uint64_t> target_record, std::uint64_t base_offset);

/// The name and parent of a deleted file in a log record's undo data, which is what the file system would put back
/// to undo the deletion. Operations 13 and 15 read the deleted index entry (file reference at 0, entry length at 8,
/// key length at 10 of at least 66, a $FILE_NAME key at 16, the key inside the entry and the entry inside the
/// data) and take the low 48 bits of its reference as the record and the upper 16 as its sequence number;
/// operation 6 reads the deleted attribute, a resident $FILE_NAME attribute whose value lies inside the data, and
/// takes target_record as the record (without a sequence number). Records below 12 count as none. The $FILE_NAME
/// flags say whether the name is a directory's. Fails with Unsupported for a DOS name, with InvalidArgument for another
/// operation, and otherwise (Truncated, BadSignature, Corrupt, an empty name included) when the data is no such entry
/// or attribute. Messages carry the log offset (base_offset).
[[nodiscard]] core::Result<LogFileCandidate> decode_logfile_undo_name(std::uint16_t operation, core::Bytes undo_data,
    std::optional<std::uint64_t> target_record, std::uint64_t base_offset);

/// Searches bytes for log records and merges their candidates. A position holds a record when its redo or undo
/// operation is at most 37, its redo offset is at least 32 and its redo part stays inside the bytes, and either the
/// redo length is at least 1, or the record deletes a name (operations 6, 13 and 15) and its undo part (offset at 8
/// of at least 32, length at 10) is well formed: decode_logfile_undo_name reads a name from its first 1024 bytes
/// (no entry or attribute holding a name is longer), DOS names included, or the record frees a FILE record
/// (operation 3) with undo operation 2 and an undo part inside the stream. The search steps 8 bytes past a record
/// and 1 byte otherwise. The redo data gives the candidates of operations 3, 6 and 13; the undo data those of
/// operations 6, 13 and 15, read as the log wrote it (read_logged_bytes), so a name that runs on into the next log
/// page is read whole; operation 3 without redo data gives its target record. Operation 3's record is target VCN x
/// bytes_per_cluster + cluster block offset x 512 (at 24 and 20), divided by the target block size x 512 (at 22)
/// or, when that is 0, by record_size (at least 1024). Names whose parent directories is empty or lacks are skipped.
void scan_logfile_records(core::Bytes bytes, std::uint64_t bytes_per_cluster, std::uint32_t record_size,
    const FrnSet& directories, LogFileCandidateMap& candidates);

/// The candidates of a $LogFile prefix: the records of every "RCRD" or "CHKD" page, then of the whole stream,
/// merged; kept when the pending map holds their record or their parent is in directories. Both searches read the
/// log pages with their sector ends restored (restore_log_sector_ends); a page's records may run on into the next
/// page only through their undo parts, as scan_logfile_records reads them.
[[nodiscard]] std::vector<LogFileCandidate> logfile_candidates(core::Bytes stream, std::uint64_t bytes_per_cluster,
    std::uint32_t record_size, const FrnSet& directories, const PendingRecordMap* pending);

} // namespace quillmar::ntfs
