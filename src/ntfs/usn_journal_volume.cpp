// The journal controls of a raw NTFS volume.
#include "ntfs/usn_journal_volume.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/byte_reader.h"
#include "core/checked_math.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"
#include "ntfs/mft_enumeration.h"
#include "ntfs/named_data_stream.h"
#include "ntfs/record_names.h"
#include "ntfs/run_list_reader.h"
#include "ntfs/usn_journal_stream.h"

namespace quillmar::ntfs {

namespace {

constexpr std::string_view journal_file_name = "$UsnJrnl";
// The four 8-byte values open takes from $Max, which is also the most that stream_value reads
// through runs.
constexpr std::size_t max_stream_bytes = 32;
/// The highest USN a journal may reach, as the system reports it.
constexpr std::int64_t journal_max_usn = 0x7FFFFFFFFFFF0000;

// A record in use that names itself "$UsnJrnl" below $Extend.
bool is_journal_record(const MftReader& mft, std::uint64_t number)
{
    const auto record = mft.read_record(number);
    // A name alone is not enough: the record must be readable and still in use.
    if (!record || (record_flags(*record) & record_flag_in_use) == 0)
        return false;
    std::string const wanted = fold_name(journal_file_name);
    const std::vector<FileNamePair> names = read_file_name_attrs(*record);
    return std::any_of(names.begin(), names.end(), [&](const FileNamePair& name) {
        return name.parent == extend_directory_frn && fold_name(name.name) == wanted;
    });
}

// $Extend's own index names the journal on most volumes, which spares reading the whole $MFT for the live view.
std::optional<std::uint64_t> journal_in_extend_index(const MftReader& mft)
{
    const auto extend = mft.read_record(extend_directory_frn);
    if (!extend)
        return std::nullopt;
    std::string const wanted = fold_name(journal_file_name);
    const FrnSet directory { extend_directory_frn };
    for (const IndexRootEntry& entry : read_index_root_names(*extend, extend_directory_frn, true, directory)) {
        // The entry is only a lead: its record must confirm the name, the parent and the in-use
        // flag before the number is taken.
        if (entry.name && fold_name(*entry.name) == wanted && is_journal_record(mft, entry.frn))
            return entry.frn;
    }
    return std::nullopt;
}

core::Result<std::uint64_t> journal_record(const MftReader& mft, const LiveViewSource& live_view)
{
    // The index goes first because calling live_view may build the view of the whole volume; that
    // call is made only when the index gives no confirmed record.
    if (const auto indexed = journal_in_extend_index(mft))
        return *indexed;
    const std::shared_ptr<const LiveVolumeView> live = live_view();
    const auto children = live->list(extend_directory_frn);
    // The error keeps its code and gains the folder's name, so missing_reason tells which step
    // failed.
    if (!children)
        return core::fail(children.error().code, fmt::format("$Extend: {}", children.error().message));
    std::string const wanted = fold_name(journal_file_name);
    // Folders are passed over, so a directory with the journal's name is not taken.
    for (const LiveChild& child : *children) {
        if (!child.is_directory && fold_name(child.name) == wanted)
            return child.frn;
    }
    return core::fail(core::ErrorCode::NotFound, "$Extend holds no file named $UsnJrnl");
}

// The first byte of the stream that lies in a run with clusters: what precedes it was given back (a hole).
std::uint64_t first_kept_byte(const DataRunList& runs, std::uint64_t bytes_per_cluster)
{
    // Runs are taken in stream order. With 4096-byte clusters, a sparse run of 256 clusters
    // followed by a real one at vcn 256 gives 256 * 4096 = 1048576. A product that overflows falls
    // back to data_size, and so does a stream of holes alone, which leaves the journal range
    // empty.
    for (const DataRun& run : runs.runs) {
        if (run.is_sparse() || run.length_clusters == 0)
            continue;
        return std::min(core::checked_mul(run.vcn, bytes_per_cluster).value_or(runs.data_size), runs.data_size);
    }
    return runs.data_size;
}

core::Result<std::vector<std::uint8_t>> stream_value(const MftReader& mft, const NamedDataStream& stream)
{
    if (stream.resident_value)
        return *stream.resident_value;
    // The cap keeps a large or damaged size from setting how much is read; a value shorter than 32
    // bytes is caught when open asks for all 32.
    std::uint64_t const size = std::min<std::uint64_t>(stream.runs.data_size, max_stream_bytes);
    return read_runs_range(mft.source(), mft.source().geometry.bytes_per_cluster, stream.runs.runs, 0, size)
        .map_error([](core::Error error) { return core::in_context("$Max", std::move(error)); });
}

} // namespace

VolumeUsnJournal VolumeUsnJournal::open(const MftReader& mft, const LiveViewSource& live_view)
{
    VolumeUsnJournal journal(mft);
    // TRY leaves this lambda, not open, so a failure at any step ends up in m_missing and the
    // object is still returned, able to enumerate.
    auto located = [&]() -> core::Result<void> {
        std::uint64_t const number = TRY(journal_record(mft, live_view));
        const auto record = mft.read_record(number);
        if (!record)
            return core::fail(core::ErrorCode::Io, fmt::format("$UsnJrnl record {} cannot be read", number));
        const NamedDataStream max = TRY(read_named_data_stream(mft, number, *record, u"$Max"));
        const std::vector<std::uint8_t> max_value = TRY(stream_value(mft, max));
        core::ByteReader reader(max_value);
        const core::Bytes fields = TRY(reader.bytes(max_stream_bytes));
        NamedDataStream j = TRY(read_named_data_stream(mft, number, *record, u"$J"));

        UsnJournalData data;
        data.maximum_size = core::load_le(fields.data(), 8);
        data.allocation_delta = core::load_le(fields.data() + 8, 8);
        data.usn_journal_id = core::load_le(fields.data() + 16, 8);
        data.lowest_valid_usn = static_cast<std::int64_t>(core::load_le(fields.data() + 24, 8));
        data.max_usn = journal_max_usn;
        std::uint64_t first = 0;
        std::uint64_t size = 0;
        if (j.resident_value) {
            // The bytes move into the member first, since the reader is made over the member and
            // must not depend on the local j.
            journal.m_resident_stream = std::move(*j.resident_value);
            size = journal.m_resident_stream.size();
            journal.m_stream = std::make_unique<platform::MemoryReader>(journal.m_resident_stream);
        } else {
            // Start and size are taken from the runs before these are moved into the reader.
            first = first_kept_byte(j.runs, mft.source().geometry.bytes_per_cluster);
            size = j.runs.data_size;
            journal.m_stream = std::make_unique<RunListReader>(mft.source(), std::move(j.runs));
        }
        // USNs are signed: a stream size beyond their range is damage.
        size = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(journal_max_usn));
        // Capping first to size keeps first_usn at or below next_usn.
        data.first_usn = static_cast<std::int64_t>(std::min(first, size));
        data.next_usn = static_cast<std::int64_t>(size);
        // Set last, once the stream exists: read_journal takes a filled m_data as proof that
        // m_stream can be used.
        journal.m_data = data;
        return {};
    }();
    if (!located)
        journal.m_missing = located.error();
    return journal;
}

JournalResult<UsnJournalData> VolumeUsnJournal::query_journal()
{
    if (!m_data)
        return core::failure(journal_error(journal_status::journal_not_active));
    return *m_data;
}

JournalResult<std::size_t> VolumeUsnJournal::read_journal(
    const ReadUsnJournalData& request, std::span<std::uint8_t> output)
{
    if (!m_data)
        return core::failure(journal_error(journal_status::journal_not_active));
    return read_journal_stream(*m_stream, *m_data, request, output);
}

JournalResult<std::size_t> VolumeUsnJournal::enum_usn_data(const MftEnumData& request, std::span<std::uint8_t> output)
{
    // Needs no m_data: the enumeration works from the $MFT alone.
    return enumerate_mft_records(*m_mft, request, output);
}

} // namespace quillmar::ntfs
