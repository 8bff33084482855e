// $LogFile byte builders.
#include "support/logfile_page_builder.h"

#include <algorithm>
#include <cstring>

#include "support/le_bytes.h"

namespace quillmar::testing {

namespace {

constexpr std::size_t header_bytes = 40;
constexpr std::size_t page_bytes = 4096;

} // namespace

std::vector<std::uint8_t> log_record_bytes(const LogRecordSpec& spec)
{
    std::uint16_t const offset = spec.redo_offset.value_or(header_bytes);
    std::vector<std::uint8_t> record(std::max<std::size_t>(header_bytes, offset + spec.redo_data.size()));
    put_le(record, 0, spec.redo_operation, 2);
    put_le(record, 2, spec.undo_operation, 2);
    put_le(record, 4, offset, 2);
    put_le(record, 6, spec.redo_length.value_or(static_cast<std::uint16_t>(spec.redo_data.size())), 2);
    put_le(record, 20, spec.cluster_block_offset, 2);
    put_le(record, 22, spec.target_block_size, 2);
    put_le(record, 24, static_cast<std::uint64_t>(spec.target_vcn), 8);
    std::copy(spec.redo_data.begin(), spec.redo_data.end(), record.begin() + offset);
    record.resize((record.size() + 7) & ~std::size_t { 7 });
    return record;
}

void target_file_record(
    LogRecordSpec& spec, std::uint64_t record_number, std::uint64_t cluster_size, std::uint32_t record_size)
{
    std::uint64_t const position = record_number * record_size;
    spec.target_vcn = static_cast<std::int64_t>(position / cluster_size);
    spec.cluster_block_offset = static_cast<std::uint16_t>(position % cluster_size / 512);
    spec.target_block_size = 0;
}

std::vector<std::uint8_t> file_name_redo(std::uint64_t parent, const std::u16string& name, std::uint8_t name_space)
{
    std::vector<std::uint8_t> value(66 + 2 * name.size());
    put_le(value, 0, parent, 8);
    value[64] = static_cast<std::uint8_t>(name.size());
    value[65] = name_space;
    for (std::size_t i = 0; i < name.size(); ++i)
        put_le(value, 66 + 2 * i, name[i], 2);
    return value;
}

std::vector<std::uint8_t> index_entry_redo(
    std::uint64_t file_reference, std::uint64_t parent, const std::u16string& name, std::uint8_t name_space)
{
    const std::vector<std::uint8_t> key = file_name_redo(parent, name, name_space);
    std::vector<std::uint8_t> entry((16 + key.size() + 7) & ~std::size_t { 7 });
    put_le(entry, 0, file_reference, 8);
    put_le(entry, 8, entry.size(), 2);
    put_le(entry, 10, key.size(), 2);
    std::copy(key.begin(), key.end(), entry.begin() + 16);
    return entry;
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
    constexpr std::size_t separator_bytes = 8;
    if (m_next + record.size() + separator_bytes > m_page.size())
        return false;
    std::copy(record.begin(), record.end(), m_page.begin() + static_cast<std::ptrdiff_t>(m_next));
    m_next = (m_next + record.size() + 7) & ~std::size_t { 7 };
    std::fill_n(m_page.begin() + static_cast<std::ptrdiff_t>(m_next), separator_bytes, std::uint8_t { 0xFF });
    m_next += separator_bytes;
    return true;
}

} // namespace quillmar::testing
