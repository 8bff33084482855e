// $LogFile byte builders.
#include "support/logfile_page_builder.h"

#include <algorithm>
#include <cstring>

#include "support/le_bytes.h"

namespace quillmar::testing {

namespace {

// Builds log bytes in layers. The value builders make a name, an index entry or an attribute,
// which a caller puts into a LogRecordSpec as redo or undo data; log_record_bytes turns the spec
// into one record, and a page builder places such records in pages. LogPageBuilder fills a single
// page and refuses what does not fit, while LogPagesBuilder gathers one continuous stream and cuts
// it into pages only in bytes(). Both keep records on 8-byte boundaries with a separator after
// each.
constexpr std::size_t header_bytes = 40;
constexpr std::size_t page_bytes = 4096;
constexpr std::size_t page_header_bytes = 64;
constexpr std::size_t page_data_bytes = page_bytes - page_header_bytes;
constexpr std::size_t separator_bytes = 8;
constexpr std::size_t sector_bytes = 512;
// The array's 9 two-byte entries run from 40 to 58, so they end before the data area at 64.
constexpr std::size_t update_sequence_offset = 0x28;

// Rounds up to a multiple of 8: 41 becomes 48, and 48 stays 48.
std::size_t aligned(std::size_t size)
{
    return (size + 7) & ~std::size_t { 7 };
}

} // namespace

std::vector<std::uint8_t> log_record_bytes(const LogRecordSpec& spec)
{
    std::uint16_t const offset = spec.redo_offset.value_or(header_bytes);
    // An override alone is enough to get undo fields written, even with no undo data.
    const bool has_undo = !spec.undo_data.empty() || spec.undo_offset || spec.undo_length;
    std::uint16_t const undo_offset
        = spec.undo_offset.value_or(static_cast<std::uint16_t>(aligned(offset + spec.redo_data.size())));
    // The buffer must reach the end of both data areas wherever the overrides put them, since the
    // copies below do not grow it. With 10 redo bytes at 40 and 4 undo bytes, the undo data starts
    // at 56, the size is 60 and the finished record has 64 bytes.
    std::size_t size = std::max<std::size_t>(header_bytes, offset + spec.redo_data.size());
    if (has_undo)
        size = std::max<std::size_t>(size, undo_offset + spec.undo_data.size());
    std::vector<std::uint8_t> record(size);
    put_le(record, 0, spec.redo_operation, 2);
    put_le(record, 2, spec.undo_operation, 2);
    put_le(record, 4, offset, 2);
    // A length override changes only this field; all the redo data is still copied.
    put_le(record, 6, spec.redo_length.value_or(static_cast<std::uint16_t>(spec.redo_data.size())), 2);
    put_le(record, 20, spec.cluster_block_offset, 2);
    put_le(record, 22, spec.target_block_size, 2);
    put_le(record, 24, static_cast<std::uint64_t>(spec.target_vcn), 8);
    // Copied after the fields above, so a redo offset below 40 overwrites part of the header.
    std::copy(spec.redo_data.begin(), spec.redo_data.end(), record.begin() + offset);
    if (has_undo) {
        put_le(record, 8, undo_offset, 2);
        put_le(record, 10, spec.undo_length.value_or(static_cast<std::uint16_t>(spec.undo_data.size())), 2);
        std::copy(spec.undo_data.begin(), spec.undo_data.end(), record.begin() + undo_offset);
    }
    record.resize(aligned(record.size()));
    return record;
}

void target_file_record(
    LogRecordSpec& spec, std::uint64_t record_number, std::uint64_t cluster_size, std::uint32_t record_size)
{
    // Record 5 of 1024 bytes lies at byte 5120; with 4096-byte clusters that is VCN 1 with 1024
    // bytes left over, so the block offset is 2.
    std::uint64_t const position = record_number * record_size;
    spec.target_vcn = static_cast<std::int64_t>(position / cluster_size);
    spec.cluster_block_offset = static_cast<std::uint16_t>(position % cluster_size / 512);
    spec.target_block_size = 0;
}

std::vector<std::uint8_t> file_name_redo(
    std::uint64_t parent, const std::u16string& name, std::uint8_t name_space, std::uint32_t file_attributes)
{
    std::vector<std::uint8_t> value(66 + 2 * name.size());
    put_le(value, 0, parent, 8);
    put_le(value, 0x38, file_attributes, 4);
    // The length field is one byte, so a name can have at most 255 units. Bytes not set here stay
    // 0.
    value[64] = static_cast<std::uint8_t>(name.size());
    value[65] = name_space;
    for (std::size_t i = 0; i < name.size(); ++i)
        put_le(value, 66 + 2 * i, name[i], 2);
    return value;
}

std::vector<std::uint8_t> index_entry_redo(std::uint64_t file_reference, std::uint64_t parent,
    const std::u16string& name, std::uint8_t name_space, std::uint32_t file_attributes)
{
    const std::vector<std::uint8_t> key = file_name_redo(parent, name, name_space, file_attributes);
    // The entry is padded to 8 bytes but the key length is not: a 5-unit name gives a 76-byte key
    // in a 96-byte entry.
    std::vector<std::uint8_t> entry((16 + key.size() + 7) & ~std::size_t { 7 });
    put_le(entry, 0, file_reference, 8);
    put_le(entry, 8, entry.size(), 2);
    put_le(entry, 10, key.size(), 2);
    std::copy(key.begin(), key.end(), entry.begin() + 16);
    return entry;
}

std::vector<std::uint8_t> file_name_attribute(
    std::uint64_t parent, const std::u16string& name, std::uint8_t name_space, std::uint32_t file_attributes)
{
    constexpr std::size_t value_offset = 24;
    const std::vector<std::uint8_t> value = file_name_redo(parent, name, name_space, file_attributes);
    // The total length includes the padding and the value length does not: a 76-byte value makes
    // an attribute of 104 bytes.
    std::vector<std::uint8_t> attribute(aligned(value_offset + value.size()));
    put_le(attribute, 0, 0x30, 4);
    put_le(attribute, 4, attribute.size(), 4);
    put_le(attribute, 10, value_offset, 2);
    put_le(attribute, 16, value.size(), 4);
    put_le(attribute, 20, value_offset, 2);
    attribute[22] = 1; // indexed: a folder's index holds the name
    std::copy(value.begin(), value.end(), attribute.begin() + value_offset);
    return attribute;
}

LogRecordSpec logged_deletion(
    std::uint16_t redo_operation, std::uint16_t undo_operation, std::vector<std::uint8_t> undo_data)
{
    LogRecordSpec spec;
    spec.redo_operation = redo_operation;
    spec.undo_operation = undo_operation;
    spec.undo_data = std::move(undo_data);
    return spec;
}

LogPageBuilder::LogPageBuilder(std::uint8_t fill, const char* signature)
    : m_page(page_bytes, fill)
{
    std::memcpy(m_page.data(), signature, 4);
    // The header's fields are never read; 0xFF keeps them from passing for a record before the first one.
    std::fill(m_page.begin() + 4, m_page.begin() + 64, std::uint8_t { 0xFF });
}

bool LogPageBuilder::append(const std::vector<std::uint8_t>& record)
{
    // Padding needs no place in this sum: the page size is a multiple of 8, so a record ending at
    // or before 4088 is also rounded to at most 4088. The largest record an empty page takes is
    // 4024 bytes.
    if (m_next + record.size() + separator_bytes > m_page.size())
        return false;
    std::copy(record.begin(), record.end(), m_page.begin() + static_cast<std::ptrdiff_t>(m_next));
    m_next = (m_next + record.size() + 7) & ~std::size_t { 7 };
    std::fill_n(m_page.begin() + static_cast<std::ptrdiff_t>(m_next), separator_bytes, std::uint8_t { 0xFF });
    m_next += separator_bytes;
    return true;
}

void LogPagesBuilder::append(const std::vector<std::uint8_t>& record)
{
    // Aligning in the stream also aligns in the page, because the 64-byte header and the 4032-byte
    // data area are both multiples of 8.
    m_data.resize(aligned(m_data.size()), 0xFF);
    m_data.insert(m_data.end(), record.begin(), record.end());
    m_data.insert(m_data.end(), separator_bytes, 0xFF);
}

void LogPagesBuilder::skip(std::size_t count)
{
    m_data.insert(m_data.end(), count, 0xFF);
}

std::size_t LogPagesBuilder::next_offset_in_page() const
{
    // A stream of 4040 bytes gives 64 + 8 = 72 in the second page; one of exactly 4032 gives 64,
    // the start of the next data area.
    return page_header_bytes + aligned(m_data.size()) % page_data_bytes;
}

std::vector<std::uint8_t> LogPagesBuilder::bytes() const
{
    // Rounds up, so 4033 bytes need two pages; an empty stream still gives one.
    std::size_t const page_count = std::max<std::size_t>(1, (m_data.size() + page_data_bytes - 1) / page_data_bytes);
    std::vector<std::uint8_t> pages;
    for (std::size_t n = 0; n < page_count; ++n) {
        std::vector<std::uint8_t> page(page_bytes, 0xFF);
        std::memcpy(page.data(), "RCRD", 4);
        std::size_t const entries = page_bytes / sector_bytes + 1;
        put_le(page, 4, update_sequence_offset, 2);
        put_le(page, 6, entries, 2);
        std::size_t const from = n * page_data_bytes;
        // The last page may get fewer bytes than its data area holds; the rest keeps the 0xFF
        // fill.
        std::size_t const count = std::min(page_data_bytes, m_data.size() - std::min(from, m_data.size()));
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(from), count, page.begin() + page_header_bytes);
        // The multi-sector protection: each sector's last two bytes move into the array, the check value takes
        // their place.
        put_le(page, update_sequence_offset, check_value, 2);
        // Entry 0 holds the check value, so sector k uses entry k: the bytes at 510 go to 42 for
        // the first sector. They must be saved before the check value overwrites them, and after
        // the data is copied in.
        for (std::size_t k = 1; k < entries; ++k) {
            std::size_t const sector_end = k * sector_bytes - 2;
            std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(sector_end), 2,
                page.begin() + static_cast<std::ptrdiff_t>(update_sequence_offset + 2 * k));
            put_le(page, sector_end, check_value, 2);
        }
        pages.insert(pages.end(), page.begin(), page.end());
    }
    return pages;
}

} // namespace quillmar::testing
