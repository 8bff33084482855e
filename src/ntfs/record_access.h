// Single FILE records and runs of records read from the raw volume: the $MFT located through its own record
// (read once), the stand-in for the system's file-record query, and the per-scan record cache.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "ntfs/data_runs.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/raw_stream.h"
#include "ntfs/volume_data.h"

namespace quillmar::ntfs {

using RecordBytes = std::vector<std::uint8_t>;

/// Reads record n at its contiguous-$MFT offset (MFT start x cluster size + n x record size + base offset), fixed
/// up. Only record 0 is sure to lie there; every other record is read through MftReader. Errors name the record:
/// InvalidArgument without a reader or with a zero geometry, Overflow when the offset does not fit in 64 bits, the
/// reader's error for a failed read, BadSignature for bytes that do not begin with "FILE" or "BAAD".
[[nodiscard]] core::Result<RecordBytes> read_record_raw(const RawMftSource& source, std::uint64_t record_number);

/// The answer of the file-record query: the record it returned and that record's file reference.
struct FileRecordAnswer {
    std::uint64_t file_reference { 0 };
    RecordBytes record;
};

/// The $MFT of one volume as its own record describes it: its runs and its bitmap, read once when made. Record
/// numbers are mapped through those runs, so a fragmented $MFT reads the right records. Safe to read from several
/// threads when the source's reader is.
class MftReader {
public:
    /// Reads record 0 (the $MFT's own record) at the MFT start, decodes its $DATA runs and reads its $BITMAP
    /// (resident or through its runs). Fails when record 0 is unreadable or has no runs; a missing or unreadable
    /// bitmap is no failure (bitmap() is then empty).
    [[nodiscard]] static core::Result<MftReader> open(const RawMftSource& source);

    /// The same $MFT read through another handle of the same volume (a worker's own), without reading record 0
    /// again.
    [[nodiscard]] MftReader with_reader(platform::RandomAccessReader& reader) const
    {
        RawMftSource source = m_source;
        source.reader = &reader;
        return MftReader(source, m_runs, m_bitmap);
    }

    const RawMftSource& source() const { return m_source; }
    std::uint32_t record_size() const { return m_source.geometry.record_size; }
    const DataRunList& runs() const { return m_runs; }
    /// The $MFT bitmap (bit n = record n in use, least significant bit first); empty when it could not be read.
    const std::vector<std::uint8_t>& bitmap() const { return m_bitmap; }
    /// Records the $MFT's data size holds.
    std::uint64_t record_count() const { return m_runs.data_size / record_size(); }

    /// Record n through the $MFT's runs, fixed up. Errors name the record: those of read_records_into, and
    /// BadSignature when it is not signed "FILE" or "BAAD".
    [[nodiscard]] core::Result<RecordBytes> read_record(std::uint64_t record_number) const;
    /// count consecutive records from first into out (count x record size bytes), not fixed up. Errors name the
    /// records: InvalidArgument for count 0 or an out of another size, Overflow, OutOfRange when a record lies
    /// beyond the $MFT's data, and the read's own error (which names the stream range and the disk offset).
    [[nodiscard]] core::Result<void> read_records_into(
        std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out) const;
    /// read_records_into into a new buffer.
    [[nodiscard]] core::Result<RecordBytes> read_mft_records_raw(std::uint64_t first, std::uint64_t count) const;
    /// The bitmap's answer for record n; none when there is no bitmap or n lies beyond it.
    [[nodiscard]] std::optional<bool> is_in_use(std::uint64_t record_number) const;

    /// The file-record query: the highest in-use record at or below the one asked, fixed up, with its file
    /// reference (record number and its sequence number). NotFound when the bitmap marks none in use, else the
    /// read's error.
    [[nodiscard]] core::Result<FileRecordAnswer> query_file_record(std::uint64_t file_reference) const;
    /// The record the query returns, only when it is the one asked (compared by record number): a free record
    /// never takes a lower record's names (NotFound).
    [[nodiscard]] core::Result<RecordBytes> get_file_record(std::uint64_t file_reference) const;
    /// get_file_record, then by the bare record number, then by the number with its record's sequence number.
    [[nodiscard]] core::Result<RecordBytes> get_file_record_retry(std::uint64_t file_reference) const;
    /// Raw read for records the bitmap marks free (deleted files); the query otherwise or when that read fails.
    [[nodiscard]] core::Result<RecordBytes> read_record_checked(std::uint64_t file_reference) const;

private:
    MftReader(RawMftSource source, DataRunList runs, std::vector<std::uint8_t> bitmap)
        : m_source(source)
        , m_runs(std::move(runs))
        , m_bitmap(std::move(bitmap))
    {
    }

    RawMftSource m_source;
    DataRunList m_runs;
    std::vector<std::uint8_t> m_bitmap;
};

/// Raw records of one scan kept by record number; only successful reads are kept, nothing is evicted. Used by
/// one thread at a time.
struct MftRecordCache {
    std::unordered_map<std::uint64_t, RecordBytes> records;
    std::uint32_t reads { 0 };
    std::uint32_t hits { 0 };
};

/// Reads record n and parses it; none when it cannot be read or yields no entry.
[[nodiscard]] std::optional<std::vector<DeletedEntry>> read_record_cached(
    const MftReader& mft, std::uint64_t record_number, const RecordParseContext& context);

/// read_record_cached through the cache: a record is read from the disk at most once per cache (a failed read
/// is not kept). reads counts misses; hits counts lookups that yielded entries.
[[nodiscard]] std::optional<std::vector<DeletedEntry>> mft_record_cache_get(
    MftRecordCache& cache, const MftReader& mft, std::uint64_t record_number, const RecordParseContext& context);

/// Checks record numbers found elsewhere against the $MFT of the device: each readable record is parsed with all
/// flags of the context cleared, and its entries under scope_path are kept, each "record|path" once; a record that
/// cannot be read is passed over. Fails with the reason when the device, its volume data or its $MFT cannot be
/// read.
[[nodiscard]] core::Result<std::vector<DeletedEntry>> mft_validate_frns(const std::string& device_path,
    std::string_view scope_path, const std::vector<std::uint64_t>& record_numbers, const RecordParseContext& context);

/// The same check on a $MFT already open.
[[nodiscard]] std::vector<DeletedEntry> mft_validate_frns(const MftReader& mft, std::string_view scope_path,
    const std::vector<std::uint64_t>& record_numbers, const RecordParseContext& context);

/// A copy of set with a, frn_of(r) and r added.
[[nodiscard]] FrnSet scope_set_with(const FrnSet& set, std::uint64_t a, std::uint64_t r);

} // namespace quillmar::ntfs
