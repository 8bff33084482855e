// A change journal in memory behind the journal controls: its record stream, an optional list of files for the
// enumeration, scripted failures and a log of every call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ntfs/usn_journal.h"
#include "support/usn_record_builder.h"

namespace quillmar::testing {

class FakeUsnJournal final : public ntfs::UsnJournalControls {
public:
    /// A journal whose records are the builder's stream; reads behave as the volume's do.
    explicit FakeUsnJournal(const UsnJournalBuilder& journal, std::uint64_t journal_id = 0x01D9A5B4C3D2E1F0);
    /// A volume without a journal: the query and reads answer journal_not_active.
    FakeUsnJournal();

    /// Adds a file to the enumeration (kept in record-number order): a version 2 record with reason 0.
    void enumerate(std::uint64_t file_reference, std::uint64_t parent, const std::u16string& name);

    /// Answers for the n-th query (from 0) and for each read or enumeration; none: the normal answer.
    std::function<std::optional<ntfs::JournalError>(int query)> query_failure;
    std::function<std::optional<ntfs::JournalError>(const ntfs::ReadUsnJournalData&)> read_failure;
    std::function<std::optional<ntfs::JournalError>(const ntfs::MftEnumData&)> enum_failure;

    int queries { 0 };
    std::vector<ntfs::ReadUsnJournalData> reads;
    std::vector<ntfs::MftEnumData> enumerations;
    /// Records the reads returned, in order.
    std::uint64_t records_returned { 0 };

    [[nodiscard]] ntfs::JournalResult<ntfs::UsnJournalData> query_journal() override;
    [[nodiscard]] ntfs::JournalResult<std::size_t> read_journal(
        const ntfs::ReadUsnJournalData& request, std::span<std::uint8_t> output) override;
    [[nodiscard]] ntfs::JournalResult<std::size_t> enum_usn_data(
        const ntfs::MftEnumData& request, std::span<std::uint8_t> output) override;

private:
    std::optional<ntfs::UsnJournalData> m_data;
    std::vector<std::uint8_t> m_stream;
    /// (record number, version 2 record) in record-number order.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> m_files;
};

/// The records of a journal read's or enumeration's output (after its 8-byte next value), split by their lengths
/// (a length below 8 takes 8 bytes).
[[nodiscard]] std::vector<std::vector<std::uint8_t>> usn_output_records(std::span<const std::uint8_t> output);

/// Every record the controls return from start on, reading until a read fails or stops moving, with an output
/// of output_bytes per call.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> read_journal_records(
    ntfs::UsnJournalControls& journal, std::int64_t start, std::size_t output_bytes = 0x40000);

} // namespace quillmar::testing
