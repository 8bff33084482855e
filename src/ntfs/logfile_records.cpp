// $LogFile record search and candidate merging.
#include "ntfs/logfile_records.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"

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
// A $FILE_NAME value up to its name; an index entry's key starts this far into the entry.
constexpr std::size_t file_name_header_bytes = 66;
constexpr std::size_t index_entry_key_offset = 16;

struct LogRecordHeader {
    std::uint16_t redo_operation { 0 };
    std::uint16_t undo_operation { 0 };
    std::uint16_t redo_offset { 0 };
    std::uint16_t redo_length { 0 };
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
    return candidate;
}

// Operation 13's redo data as an index entry of the target directory, when it is one.
std::optional<core::Result<LogFileCandidate>> index_entry_candidate(
    core::Bytes redo, std::optional<std::uint64_t> target, std::uint64_t base_offset)
{
    if (!target || redo.size() < index_entry_key_offset + file_name_header_bytes)
        return std::nullopt;
    std::size_t const entry_length = static_cast<std::size_t>(core::load_le(redo.data() + 8, 2));
    std::size_t const key_length = static_cast<std::size_t>(core::load_le(redo.data() + 10, 2));
    if (key_length < file_name_header_bytes || entry_length > redo.size()
        || index_entry_key_offset + key_length > entry_length)
        return std::nullopt;
    const core::Bytes key = redo.subspan(index_entry_key_offset, key_length);
    if (frn_of(core::load_le(key.data(), 8)) != *target)
        return std::nullopt;
    auto candidate = file_name_candidate(key, base_offset + index_entry_key_offset);
    if (candidate)
        candidate->record = user_record(frn_of(core::load_le(redo.data(), 8)));
    return candidate;
}

} // namespace

void LogFileCandidateMap::merge(LogFileCandidate candidate)
{
    std::unordered_map<std::uint64_t, std::size_t>* map = nullptr;
    std::uint64_t key = 0;
    if (candidate.record != 0) {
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
    if (!stored.name && candidate.name)
        stored.name = std::move(candidate.name);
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

void scan_logfile_records(core::Bytes bytes, std::uint64_t bytes_per_cluster, std::uint32_t record_size,
    const FrnSet& directories, LogFileCandidateMap& candidates)
{
    std::uint32_t const size = std::max(record_size, smallest_record_size);
    std::size_t i = 0;
    while (bytes.size() >= log_record_header_bytes && i <= bytes.size() - log_record_header_bytes) {
        const std::uint8_t* at = bytes.data() + i;
        // Most positions hold no record; the operations rule them out before the rest is read.
        if (core::load_le(at, 2) > highest_operation && core::load_le(at + 2, 2) > highest_operation) {
            ++i;
            continue;
        }
        const LogRecordHeader header = header_at(at);
        const bool is_record = header.redo_offset >= log_record_header_bytes && header.redo_length != 0
            && std::size_t { header.redo_offset } + header.redo_length <= bytes.size() - i;
        if (!is_record) {
            ++i;
            continue;
        }
        // Only the redo operation says what the record did.
        switch (header.redo_operation) {
        case logfile_operation::deallocate_file_record_segment:
            if (const auto record = target_record(header, bytes_per_cluster, size))
                candidates.merge(LogFileCandidate { false, 0, std::nullopt, *record });
            break;
        case logfile_operation::delete_attribute:
        case logfile_operation::delete_index_entry_root: {
            const core::Bytes redo = bytes.subspan(i + header.redo_offset, header.redo_length);
            auto candidate = decode_logfile_name(
                header.redo_operation, redo, target_record(header, bytes_per_cluster, size), i + header.redo_offset);
            if (candidate && !directories.empty() && directories.contains(candidate->parent))
                candidates.merge(std::move(*candidate));
            break;
        }
        default:
            break;
        }
        i += 8;
    }
}

std::vector<LogFileCandidate> logfile_candidates(core::Bytes stream, std::uint64_t bytes_per_cluster,
    std::uint32_t record_size, const FrnSet& directories, const PendingRecordMap* pending)
{
    LogFileCandidateMap candidates;
    for (std::size_t page = 0; page < stream.size(); page += logfile_page_bytes) {
        const core::Bytes bytes = stream.subspan(page, std::min(logfile_page_bytes, stream.size() - page));
        if (bytes.size() <= logfile_page_header_bytes)
            continue;
        const bool holds_records = std::equal(bytes.begin(), bytes.begin() + 4, "RCRD")
            || std::equal(bytes.begin(), bytes.begin() + 4, "CHKD");
        if (holds_records)
            scan_logfile_records(
                bytes.subspan(logfile_page_header_bytes), bytes_per_cluster, record_size, directories, candidates);
    }
    scan_logfile_records(stream, bytes_per_cluster, record_size, directories, candidates);
    std::vector<LogFileCandidate> kept = candidates.list();
    std::erase_if(kept, [&](const LogFileCandidate& candidate) {
        if (pending != nullptr && pending->contains(candidate.record))
            return false;
        return !(candidate.has_parent && directories.contains(candidate.parent));
    });
    return kept;
}

} // namespace quillmar::ntfs
