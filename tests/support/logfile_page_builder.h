// $LogFile bytes built by hand: the client data of log records (the header fields the recent-delete search reads,
// then the redo and undo data), their data as a $FILE_NAME value, an index entry or a $FILE_NAME attribute, and
// "RCRD" pages holding them: one page at a time, or pages laid out as Windows writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testing {

/// One log record's client data: a 40-byte header (redo and undo operation at 0 and 2, redo offset and length at
/// 4 and 6, undo offset and length at 8 and 10, cluster block offset at 20, target block size at 22, target VCN at
/// 24, one LCN at 32), the redo data and the undo data.
struct LogRecordSpec {
    std::uint16_t redo_operation { 0 };
    std::uint16_t undo_operation { 0 };
    std::uint16_t cluster_block_offset { 0 };
    std::uint16_t target_block_size { 0 };
    std::int64_t target_vcn { 0 };
    std::vector<std::uint8_t> redo_data;
    /// Overrides of the redo offset (default 40) and length (default: the redo data's size).
    std::optional<std::uint16_t> redo_offset;
    std::optional<std::uint16_t> redo_length;
    /// Without undo data and overrides the undo fields stay 0.
    std::vector<std::uint8_t> undo_data;
    /// Overrides of the undo offset (default: the redo data's end, 8-aligned) and length (default: the undo data's
    /// size).
    std::optional<std::uint16_t> undo_offset;
    std::optional<std::uint16_t> undo_length;
};

[[nodiscard]] std::vector<std::uint8_t> log_record_bytes(const LogRecordSpec& spec);

/// The target of record_number in a $MFT of record_size-byte records on clusters of cluster_size bytes, as a log
/// record names it: (VCN, cluster block offset in 512-byte units), target block size 0.
void target_file_record(
    LogRecordSpec& spec, std::uint64_t record_number, std::uint64_t cluster_size, std::uint32_t record_size = 1024);

/// The $FILE_NAME flags of a directory's name as the file system writes them.
constexpr std::uint32_t directory_name_flags = 0x10000000;

/// A $FILE_NAME value: parent reference, flags at 0x38, name length (units) at 64, namespace at 65, the name at 66.
[[nodiscard]] std::vector<std::uint8_t> file_name_redo(
    std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1, std::uint32_t file_attributes = 0);

/// An index entry of a directory's index: the file's reference at 0, entry length at 8, key length at 10, a
/// $FILE_NAME key at 16.
[[nodiscard]] std::vector<std::uint8_t> index_entry_redo(std::uint64_t file_reference, std::uint64_t parent,
    const std::u16string& name, std::uint8_t name_space = 1, std::uint32_t file_attributes = 0);

/// A resident $FILE_NAME attribute (type 0x30, length at 4, value length at 16, value offset 24 at 20) whose value
/// is file_name_redo's.
[[nodiscard]] std::vector<std::uint8_t> file_name_attribute(
    std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1, std::uint32_t file_attributes = 0);

/// A deletion as Windows logs it: no redo data (redo length 0, redo and undo offset 40), and as the undo data what
/// the deletion removed, which the undo operation would put back: DeleteIndexEntryRoot (redo 13, undo 12) and
/// DeleteIndexEntryAllocation (redo 15, undo 14) with the index entry, DeleteAttribute (redo 6, undo 5) with the
/// attribute, DeallocateFileRecordSegment (redo 3, undo 2) with the record. The target is left to the caller.
[[nodiscard]] LogRecordSpec logged_deletion(
    std::uint16_t redo_operation, std::uint16_t undo_operation, std::vector<std::uint8_t> undo_data);

/// A 4096-byte log page: "RCRD", a 64-byte header (0xFF after the signature), records 8-aligned after it, the rest
/// filled with fill. Each
/// record is followed by 8 bytes of 0xFF: the log search reads headers at every byte, and zeros just before a
/// header would pass for a record of their own that the search then steps over the real one with.
class LogPageBuilder {
public:
    explicit LogPageBuilder(std::uint8_t fill = 0, const char* signature = "RCRD");

    /// False (nothing added) when the record does not fit in the page.
    bool append(const std::vector<std::uint8_t>& record);
    const std::vector<std::uint8_t>& bytes() const { return m_page; }

private:
    std::vector<std::uint8_t> m_page;
    std::size_t m_next { 64 };
};

/// "RCRD" pages as Windows writes them. The records lie one after another in the pages' data areas (from offset 64,
/// 8-aligned, each followed by 8 bytes of 0xFF as in LogPageBuilder), and one that does not fit in what is left of
/// a page goes on after the next page's header. Each header is 0xFF but for the signature and an update sequence
/// array at 0x28 (offset at 4, 9 entries at 6); as on disk, the last two bytes of every 512-byte sector hold the
/// array's check value, and the array keeps the bytes they replace.
class LogPagesBuilder {
public:
    /// The check value written at every sector end.
    static constexpr std::uint16_t check_value = 0x0003;

    void append(const std::vector<std::uint8_t>& record);
    /// Leaves the next count bytes of the data areas as 0xFF, so that the next record starts later.
    void skip(std::size_t count);
    /// Where the next record would start in its page (from the page start).
    [[nodiscard]] std::size_t next_offset_in_page() const;
    /// As many whole pages as the records need (at least one).
    [[nodiscard]] std::vector<std::uint8_t> bytes() const;

private:
    // The data areas of the pages, one after another.
    std::vector<std::uint8_t> m_data;
};

} // namespace quillmar::testing
