// $LogFile bytes built by hand: the client data of log records (the header fields the recent-delete search reads,
// then the redo data), their redo data as a $FILE_NAME value or an index entry, and "RCRD" pages holding them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testing {

/// One log record's client data: a 40-byte header (redo and undo operation at 0 and 2, redo offset and length at
/// 4 and 6, cluster block offset at 20, target block size at 22, target VCN at 24, one LCN at 32) and the redo data.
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
};

[[nodiscard]] std::vector<std::uint8_t> log_record_bytes(const LogRecordSpec& spec);

/// The target of record_number in a $MFT of record_size-byte records on clusters of cluster_size bytes, as a log
/// record names it: (VCN, cluster block offset in 512-byte units), target block size 0.
void target_file_record(
    LogRecordSpec& spec, std::uint64_t record_number, std::uint64_t cluster_size, std::uint32_t record_size = 1024);

/// A $FILE_NAME value: parent reference, name length (units) at 64, namespace at 65, the name at 66.
[[nodiscard]] std::vector<std::uint8_t> file_name_redo(
    std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1);

/// An index entry of a directory's index: the file's reference at 0, entry length at 8, key length at 10, a
/// $FILE_NAME key at 16.
[[nodiscard]] std::vector<std::uint8_t> index_entry_redo(
    std::uint64_t file_reference, std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1);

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

} // namespace quillmar::testing
