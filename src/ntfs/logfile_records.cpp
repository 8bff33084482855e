// $LogFile record search and candidate merging.
#include "ntfs/logfile_records.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"
#include "ntfs/file_name_value.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"

namespace quillmar::ntfs {

namespace {

// The client data of a log record, as far as the search reads it.
constexpr std::size_t log_record_header_bytes = 32;
constexpr std::uint16_t highest_operation = 37;
constexpr std::uint64_t sector_bytes = 512;
constexpr std::uint32_t smallest_record_size = 1024;
// Records below this number are the volume's own metadata files.
constexpr std::uint64_t first_user_record = 12;
constexpr std::uint8_t dos_namespace = 2;
// A $FILE_NAME value up to its name, and where its flags lie; an index entry's key starts this far into the entry.
constexpr std::size_t file_name_header_bytes = 66;
constexpr std::size_t file_name_attributes_offset = 0x38;
constexpr std::size_t index_entry_key_offset = 16;

struct LogRecordHeader {
    std::uint16_t redo_operation { 0 };
    std::uint16_t undo_operation { 0 };
    std::uint16_t redo_offset { 0 };
    std::uint16_t redo_length { 0 };
    std::uint16_t undo_offset { 0 };
    std::uint16_t undo_length { 0 };
    std::uint16_t cluster_block_offset { 0 };
    std::uint16_t target_block_size { 0 };
    std::int64_t target_vcn { 0 };
};

// The caller has checked that 32 bytes lie at p.
LogRecordHeader header_at(const std::uint8_t* p)
{
    LogRecordHeader header;
    header.redo_operation = static_cast<std::uint16_t>(core::load_le(p, 2));
    header.undo_operation = static_cast<std::uint16_t>(core::load_le(p + 2, 2));
    header.redo_offset = static_cast<std::uint16_t>(core::load_le(p + 4, 2));
    header.redo_length = static_cast<std::uint16_t>(core::load_le(p + 6, 2));
    header.undo_offset = static_cast<std::uint16_t>(core::load_le(p + 8, 2));
    header.undo_length = static_cast<std::uint16_t>(core::load_le(p + 10, 2));
    header.cluster_block_offset = static_cast<std::uint16_t>(core::load_le(p + 20, 2));
    header.target_block_size = static_cast<std::uint16_t>(core::load_le(p + 22, 2));
    header.target_vcn = static_cast<std::int64_t>(core::load_le(p + 24, 8));
    return header;
}

// The record number the log record's target names in the $MFT; none when it cannot be computed.
std::optional<std::uint64_t> target_record(
    const LogRecordHeader& header, std::uint64_t bytes_per_cluster, std::uint32_t record_size)
{
    if (bytes_per_cluster == 0 || header.target_vcn < 0)
        return std::nullopt;
    const auto cluster_bytes = core::checked_mul(static_cast<std::uint64_t>(header.target_vcn), bytes_per_cluster);
    const auto position
        = cluster_bytes ? core::checked_add(*cluster_bytes, header.cluster_block_offset * sector_bytes) : std::nullopt;
    if (!position)
        return std::nullopt;
    std::uint64_t const divisor = header.target_block_size != 0 ? header.target_block_size * sector_bytes : record_size;
    return *position / divisor;
}

std::uint64_t user_record(std::uint64_t record)
{
    return record < first_user_record ? 0 : record;
}

// The deleted file's record and sequence number from its whole reference; a metadata record counts as none.
void take_reference(LogFileCandidate& candidate, std::uint64_t file_reference)
{
    candidate.record = user_record(frn_of(file_reference));
    if (candidate.record != 0)
        candidate.sequence = sequence_of(file_reference);
}

// A $FILE_NAME value: parent at 0, name length in units at 64, namespace at 65, the name at 66.
core::Result<LogFileCandidate> file_name_candidate(core::Bytes value, std::uint64_t base_offset)
{
    core::ByteReader reader(value, base_offset);
    const core::Bytes header = TRY(reader.bytes(file_name_header_bytes));
    if (header[65] == dos_namespace)
        return core::fail(core::ErrorCode::Unsupported, fmt::format("log name at 0x{:x}: DOS name", base_offset));
    const core::Bytes units = TRY(reader.bytes(2 * std::size_t { header[64] }));
    std::string name = core::utf16le_to_utf8(units);
    if (name.empty())
        return core::fail(core::ErrorCode::Corrupt, fmt::format("log name at 0x{:x}: empty name", base_offset));
    LogFileCandidate candidate;
    candidate.has_parent = true;
    candidate.parent = frn_of(core::load_le(header.data(), 8));
    candidate.name = std::move(name);
    candidate.is_directory
        = names_a_directory(static_cast<std::uint32_t>(core::load_le(header.data() + file_name_attributes_offset, 4)));
    return candidate;
}

// An index entry whose $FILE_NAME key lies inside it and which lies inside the bytes.
struct LoggedIndexEntry {
    std::uint64_t file_reference { 0 };
    core::Bytes key;
};

core::Result<LoggedIndexEntry> index_entry_of(core::Bytes entry, std::uint64_t base_offset)
{
    const IndexEntryHeader header = TRY(decode_index_entry_header(core::ByteReader(entry, base_offset)));
    if (header.key_length < file_name_header_bytes || index_entry_key_offset + header.key_length > header.entry_length)
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format("log index entry at 0x{:x}: key length 0x{:x} does not fit a name in entry length 0x{:x}",
                base_offset, header.key_length, header.entry_length));
    if (header.entry_length > entry.size())
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("log index entry at 0x{:x}: entry length 0x{:x} runs past its 0x{:x} bytes", base_offset,
                header.entry_length, entry.size()));
    return LoggedIndexEntry { header.file_reference, entry.subspan(index_entry_key_offset, header.key_length) };
}

// Operation 13's redo data as an index entry of the target directory, when it is one.
std::optional<core::Result<LogFileCandidate>> index_entry_candidate(
    core::Bytes redo, std::optional<std::uint64_t> target, std::uint64_t base_offset)
{
    if (!target)
        return std::nullopt;
    const auto entry = index_entry_of(redo, base_offset);
    if (!entry || frn_of(core::load_le(entry->key.data(), 8)) != *target)
        return std::nullopt;
    auto candidate = file_name_candidate(entry->key, base_offset + index_entry_key_offset);
    if (candidate)
        take_reference(*candidate, entry->file_reference);
    return candidate;
}

// The undo data of operations 13 and 15: the index entry the deletion removed, which names the deleted file's
// record. Its key names the parent; the target of operation 15 is an index block, not a record.
core::Result<LogFileCandidate> deleted_index_entry_candidate(core::Bytes undo, std::uint64_t base_offset)
{
    const LoggedIndexEntry entry = TRY(index_entry_of(undo, base_offset));
    LogFileCandidate candidate = TRY(file_name_candidate(entry.key, base_offset + index_entry_key_offset));
    take_reference(candidate, entry.file_reference);
    return candidate;
}

// The undo data of operation 6: the attribute the deletion removed, a resident $FILE_NAME of the target record.
core::Result<LogFileCandidate> deleted_attribute_candidate(
    core::Bytes undo, std::optional<std::uint64_t> target, std::uint64_t base_offset)
{
    core::ByteReader reader(undo, base_offset);
    const AttributeHeader header = TRY(decode_attribute_header(reader));
    if (header.type != attribute_type::file_name || header.non_resident != 0)
        return core::fail(core::ErrorCode::BadSignature,
            fmt::format("log attribute at 0x{:x}: type 0x{:x} non-resident {} is no resident $FILE_NAME", base_offset,
                header.type, header.non_resident));
    if (header.length < smallest_attribute_bytes || header.length > undo.size())
        return core::fail(core::ErrorCode::Truncated,
            fmt::format("log attribute at 0x{:x}: length 0x{:x} does not fit its 0x{:x} bytes", base_offset,
                header.length, undo.size()));
    const core::Bytes attribute = undo.first(header.length);
    const core::Bytes value
        = TRY(resident_value_of(attribute, AttributeView { header.type, 0, attribute.size(), true })
                  .map_error([&](core::Error error) {
                      return core::in_context(fmt::format("log attribute at 0x{:x}", base_offset), std::move(error));
                  }));
    LogFileCandidate candidate
        = TRY(file_name_candidate(value, base_offset + static_cast<std::uint64_t>(value.data() - undo.data())));
    candidate.record = user_record(target.value_or(0));
    return candidate;
}

bool deletes_a_name(std::uint16_t operation)
{
    return operation == logfile_operation::delete_attribute || operation == logfile_operation::delete_index_entry_root
        || operation == logfile_operation::delete_index_entry_allocation;
}

// An undo part is well formed when it holds the entry or attribute a deletion removes, whether or not its name is
// one the pass keeps (a DOS name is).
bool is_well_formed(const core::Result<LogFileCandidate>& name)
{
    return name.has_value() || name.error().code == core::ErrorCode::Unsupported;
}

// Reads the record's undo part as the log wrote it into undo; false when the header gives it none inside the
// stream. No entry or attribute that holds a name is longer than undo_read_limit (its headers, a key of 66 + 2 x 255
// bytes and a sub-node reference), so the part is read no further: bytes that only look like a record with a long
// undo part cost no more than a real one.
bool read_undo_part(
    core::Bytes stream, std::size_t position, const LogRecordHeader& header, std::vector<std::uint8_t>& undo)
{
    constexpr std::size_t undo_read_limit = 1024;
    if (header.undo_offset < log_record_header_bytes || header.undo_length == 0)
        return false;
    std::size_t const length = std::min<std::size_t>(header.undo_length, undo_read_limit);
    return read_logged_bytes(stream, position, header.undo_offset, length, undo);
}

// The name a deletion's undo part holds; none when the header gives the record no undo part inside the stream.
std::optional<core::Result<LogFileCandidate>> undo_name_at(core::Bytes stream, std::size_t position,
    const LogRecordHeader& header, std::optional<std::uint64_t> target, std::vector<std::uint8_t>& undo)
{
    if (!read_undo_part(stream, position, header, undo))
        return std::nullopt;
    return decode_logfile_undo_name(header.redo_operation, undo, target, position + header.undo_offset);
}

// Windows frees a FILE record without redo data. Its undo part is what initialising the record again would write
// back, so a deallocation without one is no record; only its presence counts, not its bytes.
bool frees_a_record_without_redo(
    core::Bytes stream, std::size_t position, const LogRecordHeader& header, std::vector<std::uint8_t>& undo)
{
    return header.redo_operation == logfile_operation::deallocate_file_record_segment && header.redo_length == 0
        && header.undo_operation == logfile_operation::initialize_file_record_segment
        && read_undo_part(stream, position, header, undo);
}

// The candidate of a record's redo data, by what its redo operation did.
void merge_redo_candidate(core::Bytes stream, std::size_t position, const LogRecordHeader& header,
    std::optional<std::uint64_t> target, const FrnSet& directories, LogFileCandidateMap& candidates)
{
    switch (header.redo_operation) {
    case logfile_operation::deallocate_file_record_segment:
        if (target)
            candidates.merge(LogFileCandidate { false, 0, std::nullopt, *target });
        break;
    case logfile_operation::delete_attribute:
    case logfile_operation::delete_index_entry_root: {
        std::size_t const redo_start = position + header.redo_offset;
        const core::Bytes redo = stream.subspan(redo_start, header.redo_length);
        auto candidate = decode_logfile_name(header.redo_operation, redo, target, redo_start);
        if (candidate && !directories.empty() && directories.contains(candidate->parent))
            candidates.merge(std::move(*candidate));
        break;
    }
    default:
        break;
    }
}

// Searches the positions [begin, end - 32] of the stream for log records. Redo parts must lie inside the range;
// undo parts are read from the stream as the log wrote them, so they may go on into the next log page.
void scan_range(core::Bytes stream, std::size_t begin, std::size_t end, std::uint64_t bytes_per_cluster,
    std::uint32_t record_size, const FrnSet& directories, LogFileCandidateMap& candidates)
{
    std::uint32_t const size = std::max(record_size, smallest_record_size);
    std::vector<std::uint8_t> undo;
    std::size_t i = begin;
    while (end - begin >= log_record_header_bytes && i <= end - log_record_header_bytes) {
        const std::uint8_t* at = stream.data() + i;
        // Most positions hold no record; the operations rule them out before the rest is read.
        if (core::load_le(at, 2) > highest_operation && core::load_le(at + 2, 2) > highest_operation) {
            ++i;
            continue;
        }
        const LogRecordHeader header = header_at(at);
        const bool redo_fits = header.redo_offset >= log_record_header_bytes
            && std::size_t { header.redo_offset } + header.redo_length <= end - i;
        if (!redo_fits) {
            ++i;
            continue;
        }
        const auto target = target_record(header, bytes_per_cluster, size);
        // Deletions that Windows logs carry no redo data: what they removed is their undo data.
        std::optional<core::Result<LogFileCandidate>> undo_name;
        if (deletes_a_name(header.redo_operation))
            undo_name = undo_name_at(stream, i, header, target, undo);
        const bool frees_without_redo = frees_a_record_without_redo(stream, i, header, undo);
        const bool is_record
            = header.redo_length != 0 || frees_without_redo || (undo_name && is_well_formed(*undo_name));
        if (!is_record) {
            ++i;
            continue;
        }
        if (header.redo_length != 0)
            merge_redo_candidate(stream, i, header, target, directories, candidates);
        if (frees_without_redo && target)
            candidates.merge(LogFileCandidate { false, 0, std::nullopt, *target });
        if (undo_name && *undo_name && !directories.empty() && directories.contains((*undo_name)->parent))
            candidates.merge(std::move(**undo_name));
        i += 8;
    }
}

} // namespace

void LogFileCandidateMap::merge(LogFileCandidate candidate)
{
    std::unordered_map<std::uint64_t, std::size_t>* map = nullptr;
    std::uint64_t key = 0;
    if (candidate.record != 0 && candidate.sequence) {
        map = &m_by_reference;
        key = candidate.record | std::uint64_t { *candidate.sequence } << 48;
    } else if (candidate.record != 0) {
        map = &m_by_record;
        key = candidate.record;
    } else if (candidate.has_parent) {
        map = &m_by_parent;
        key = candidate.parent;
    } else {
        return;
    }
    const auto [found, added] = map->try_emplace(key, m_candidates.size());
    if (added) {
        m_candidates.push_back(std::move(candidate));
        return;
    }
    LogFileCandidate& stored = m_candidates[found->second];
    if (candidate.record != 0)
        stored.record = candidate.record;
    if (!stored.has_parent && candidate.has_parent) {
        stored.has_parent = true;
        stored.parent = candidate.parent;
    }
    if (!stored.name && candidate.name) {
        stored.name = std::move(candidate.name);
        stored.is_directory = candidate.is_directory;
    }
}

void merge_logfile_candidate(LogFileCandidateMap& candidates, LogFileCandidate candidate)
{
    candidates.merge(std::move(candidate));
}

core::Result<LogFileCandidate> decode_logfile_name(std::uint16_t operation, core::Bytes redo_data,
    std::optional<std::uint64_t> target_record, std::uint64_t base_offset)
{
    if (operation == logfile_operation::delete_index_entry_root) {
        if (auto entry = index_entry_candidate(redo_data, target_record, base_offset))
            return std::move(*entry);
        return file_name_candidate(redo_data, base_offset);
    }
    LogFileCandidate candidate = TRY(file_name_candidate(redo_data, base_offset));
    candidate.record = user_record(target_record.value_or(0));
    return candidate;
}

core::Result<LogFileCandidate> decode_logfile_undo_name(std::uint16_t operation, core::Bytes undo_data,
    std::optional<std::uint64_t> target_record, std::uint64_t base_offset)
{
    switch (operation) {
    case logfile_operation::delete_index_entry_root:
    case logfile_operation::delete_index_entry_allocation:
        return deleted_index_entry_candidate(undo_data, base_offset);
    case logfile_operation::delete_attribute:
        return deleted_attribute_candidate(undo_data, target_record, base_offset);
    default:
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format("log record at 0x{:x}: operation {} deletes no name", base_offset, operation));
    }
}

void scan_logfile_records(core::Bytes bytes, std::uint64_t bytes_per_cluster, std::uint32_t record_size,
    const FrnSet& directories, LogFileCandidateMap& candidates)
{
    scan_range(bytes, 0, bytes.size(), bytes_per_cluster, record_size, directories, candidates);
}

std::vector<LogFileCandidate> logfile_candidates(core::Bytes stream, std::uint64_t bytes_per_cluster,
    std::uint32_t record_size, const FrnSet& directories, const PendingRecordMap* pending)
{
    // On disk the last bytes of each sector of a log page hold the page's check value; both searches read what the
    // log wrote there instead.
    const std::optional<std::vector<std::uint8_t>> restored = restore_log_sector_ends(stream);
    const core::Bytes log = restored ? core::Bytes(*restored) : stream;
    LogFileCandidateMap candidates;
    for (std::size_t page = 0; page < log.size(); page += logfile_page_bytes) {
        std::size_t const page_end = std::min(page + logfile_page_bytes, log.size());
        if (is_log_record_page(log.subspan(page, page_end - page)))
            scan_range(log, page + logfile_page_header_bytes, page_end, bytes_per_cluster, record_size, directories,
                candidates);
    }
    scan_range(log, 0, log.size(), bytes_per_cluster, record_size, directories, candidates);
    std::vector<LogFileCandidate> kept = candidates.list();
    std::erase_if(kept, [&](const LogFileCandidate& candidate) {
        if (pending != nullptr && pending->contains(candidate.record))
            return false;
        return !(candidate.has_parent && directories.contains(candidate.parent));
    });
    return kept;
}

} // namespace quillmar::ntfs
