// The in-memory change journal.
#include "support/fake_usn_journal.h"

#include <algorithm>

#include "core/byte_reader.h"
#include "ntfs/frn.h"
#include "ntfs/usn_journal_stream.h"
#include "platform/random_access_reader.h"
#include "support/le_bytes.h"

namespace quillmar::testing {

// Serves journal calls from two separate stores: m_stream holds the change records that
// read_journal() returns, m_files the file records that enumerate() adds and enum_usn_data()
// returns. Each control call is logged first, then asks its failure hook, and only then gives its
// normal answer, so failed calls are logged too. Both kinds of output start with an 8-byte
// position to continue from, which the free functions below use to split records and to loop.
FakeUsnJournal::FakeUsnJournal(const UsnJournalBuilder& journal, std::uint64_t journal_id)
    : m_stream(journal.stream())
{
    ntfs::UsnJournalData data;
    data.usn_journal_id = journal_id;
    data.first_usn = journal.first_usn();
    data.next_usn = journal.next_usn();
    m_data = data;
}

// m_data stays empty, which the query and reads take as no journal; enumeration does not look at
// it and still works.
FakeUsnJournal::FakeUsnJournal() = default;

void FakeUsnJournal::enumerate(std::uint64_t file_reference, std::uint64_t parent, const std::u16string& name)
{
    UsnRecordSpec spec;
    spec.frn = file_reference;
    spec.parent = parent;
    spec.name = name;
    std::uint64_t const number = ntfs::frn_of(file_reference);
    // Inserting at the lower bound lets files be added in any order while keeping the sorting that
    // enum_usn_data() needs for its binary search.
    const auto at = std::lower_bound(m_files.begin(), m_files.end(), number,
        [](const auto& file, std::uint64_t wanted) { return file.first < wanted; });
    m_files.insert(at, { number, usn_record_bytes(spec) });
}

ntfs::JournalResult<ntfs::UsnJournalData> FakeUsnJournal::query_journal()
{
    // The hook gets the count from before this call, so the first query is number 0.
    const int call = queries++;
    if (query_failure) {
        if (auto failure = query_failure(call))
            return core::failure(*failure);
    }
    if (!m_data)
        return core::failure(ntfs::journal_error(ntfs::journal_status::journal_not_active));
    return *m_data;
}

ntfs::JournalResult<std::size_t> FakeUsnJournal::read_journal(
    const ntfs::ReadUsnJournalData& request, std::span<std::uint8_t> output)
{
    reads.push_back(request);
    if (read_failure) {
        if (auto failure = read_failure(request))
            return core::failure(*failure);
    }
    if (!m_data)
        return core::failure(ntfs::journal_error(ntfs::journal_status::journal_not_active));
    platform::MemoryReader stream(m_stream);
    auto filled = ntfs::read_journal_stream(stream, *m_data, request, output);
    if (filled)
        records_returned += usn_output_records(output.first(*filled)).size();
    return filled;
}

ntfs::JournalResult<std::size_t> FakeUsnJournal::enum_usn_data(
    const ntfs::MftEnumData& request, std::span<std::uint8_t> output)
{
    enumerations.push_back(request);
    if (enum_failure) {
        if (auto failure = enum_failure(request))
            return core::failure(*failure);
    }
    std::uint64_t const start = ntfs::frn_of(request.start_file_reference_number);
    auto file = std::lower_bound(m_files.begin(), m_files.end(), start,
        [](const auto& entry, std::uint64_t wanted) { return entry.first < wanted; });
    // The first 8 bytes are kept for the next position, filled in last.
    std::size_t filled = 8;
    std::uint64_t next = start;
    // Only whole records are copied; the first that does not fit ends this call and is where the
    // next one resumes.
    for (; file != m_files.end() && output.size() - filled >= file->second.size(); ++file) {
        std::copy(file->second.begin(), file->second.end(), output.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += file->second.size();
        // One past the last copied file. With files 30 and 35 and room for one record, next is 31,
        // and a call from 31 finds 35.
        next = file->first + 1;
    }
    // Nothing copied means the end of the list, or an output too small for the next record.
    if (filled == 8)
        return core::failure(ntfs::journal_error(ntfs::journal_status::handle_eof));
    for (std::size_t i = 0; i < 8; ++i)
        output[i] = static_cast<std::uint8_t>(next >> (8 * i));
    return filled;
}

std::vector<std::vector<std::uint8_t>> usn_output_records(std::span<const std::uint8_t> output)
{
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t offset = 8; offset + 4 <= output.size();) {
        // The minimum of 8 keeps the loop moving on a zero length, and end is clipped so that an
        // overlong last record is cut at the output's end.
        std::size_t const length = std::max<std::size_t>(core::load_le(output.data() + offset, 4), 8);
        std::size_t const end = std::min(offset + length, output.size());
        records.emplace_back(
            output.begin() + static_cast<std::ptrdiff_t>(offset), output.begin() + static_cast<std::ptrdiff_t>(end));
        offset = end;
    }
    return records;
}

std::vector<std::vector<std::uint8_t>> read_journal_records(
    ntfs::UsnJournalControls& journal, std::int64_t start, std::size_t output_bytes)
{
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint8_t> output(output_bytes);
    for (;;) {
        ntfs::ReadUsnJournalData request;
        request.start_usn = start;
        const auto filled = journal.read_journal(request, output);
        if (!filled || *filled < 8)
            return records;
        for (auto& record : usn_output_records(std::span(output).first(*filled)))
            records.push_back(std::move(record));
        const auto next = static_cast<std::int64_t>(core::load_le(output.data(), 8));
        // A position that does not advance would repeat the same read forever; the records of this
        // last read are already kept.
        if (next <= start)
            return records;
        start = next;
    }
}

} // namespace quillmar::testing
