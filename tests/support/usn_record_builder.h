// Change-journal records (versions 2, 3 and 4) and journal record streams ($J) built byte by byte, well-formed or
// damaged on purpose, for the journal tests, the journal benchmark and the journal test image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testing {

namespace usn_reasons {
constexpr std::uint32_t data_extend = 0x00000002;
constexpr std::uint32_t file_create = 0x00000100;
constexpr std::uint32_t file_delete = 0x00000200;
constexpr std::uint32_t rename_old_name = 0x00001000;
constexpr std::uint32_t rename_new_name = 0x00002000;
constexpr std::uint32_t close = 0x80000000;
} // namespace usn_reasons

/// One record. References are written whole in the low 8 bytes (the high 8 bytes of versions 3 and 4 are 0).
struct UsnRecordSpec {
    std::uint16_t major_version { 2 };
    std::uint64_t frn { 0 };
    std::uint64_t parent { 0 };
    std::uint32_t reason { 0 };
    /// The name of versions 2 and 3 (version 4 has none).
    std::u16string name;
    /// Written into the record; a journal builder sets it to the record's position.
    std::int64_t usn { 0 };
    /// A RecordLength other than the record's own; the record is cut to it when shorter.
    std::optional<std::uint32_t> record_length;
    /// A name length (bytes) other than the name's own, for names that leave their record.
    std::optional<std::uint16_t> name_length_bytes;
};

/// The record as the journal stores it: its length a multiple of 8 unless record_length says otherwise.
[[nodiscard]] std::vector<std::uint8_t> usn_record_bytes(const UsnRecordSpec& spec);

/// A journal record stream as the file system writes it: records 8-aligned, none crossing a 4096-byte page (the
/// rest of the page stays zero), each with its own position as its USN. The stream starts with a hole of
/// first_usn zero bytes, the part of the journal already given back.
class UsnJournalBuilder {
public:
    explicit UsnJournalBuilder(std::int64_t first_usn = 0);

    /// Appends the record and returns its USN.
    std::int64_t append(UsnRecordSpec spec);
    /// Zero padding up to usn (nothing when the stream is already that long).
    void pad_to(std::int64_t usn);

    /// The whole stream from offset 0 (the hole as zeros).
    const std::vector<std::uint8_t>& stream() const { return m_stream; }
    std::int64_t first_usn() const { return m_first_usn; }
    std::int64_t next_usn() const { return static_cast<std::int64_t>(m_stream.size()); }
    /// Every record as appended, in order.
    const std::vector<std::vector<std::uint8_t>>& records() const { return m_records; }

private:
    std::int64_t m_first_usn;
    std::vector<std::uint8_t> m_stream;
    std::vector<std::vector<std::uint8_t>> m_records;
};

} // namespace quillmar::testing
