// Journal enumeration from the $MFT.
#include "ntfs/mft_enumeration.h"

#include <algorithm>
#include <vector>

#include "core/utf16.h"
#include "ntfs/file_record.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

namespace {

// Bounds the batch buffer: with 1024-byte records a full batch takes 256 KiB.
constexpr std::uint64_t records_per_read = 256;
constexpr std::size_t next_start_bytes = 8;
constexpr std::size_t v2_name_offset = 60;
constexpr std::uint32_t attribute_directory = 0x10;
constexpr std::uint32_t attribute_normal = 0x20;

// Writes the low width bytes of value, lowest first, whatever the host's byte order. Higher bytes
// are dropped, and offset + width must stay inside bytes.
void put_le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct EnumeratedFile {
    std::uint64_t file_reference { 0 };
    std::uint64_t parent { 0 };
    std::u16string name;
    bool is_directory { false };
};

// Repairs the record in the caller's buffer before reading names, since a name may cross a sector
// end. Free records, records without the FILE signature and records without a usable name all give
// nullopt.
std::optional<EnumeratedFile> enumerated_file(std::span<std::uint8_t> record, std::uint64_t number)
{
    if (!has_file_signature(record) || (record_flags(record) & record_flag_in_use) == 0)
        return std::nullopt;
    apply_fixup(record);
    std::vector<FileNamePair> names = read_file_name_attrs(record);
    if (names.empty())
        return std::nullopt;
    EnumeratedFile file;
    // The sequence number fills the top 16 bits: record 5 with sequence number 5 becomes
    // 0x0005000000000005.
    file.file_reference = number | (std::uint64_t { record_sequence_number(record) } << 48);
    file.parent = names.front().parent;
    file.name = core::utf8_to_utf16(names.front().name);
    file.is_directory = (record_flags(record) & record_flag_directory) != 0;
    return file;
}

std::size_t v2_length(const EnumeratedFile& file)
{
    // Rounds up to a multiple of 8 so that the next record starts aligned: a name of five UTF-16
    // units needs 60 + 10 = 70 bytes and takes 72.
    return (v2_name_offset + 2 * file.name.size() + 7) & ~std::size_t { 7 };
}

// Expects out to be exactly v2_length(file) bytes, because its size is stored as the record
// length, which readers add to reach the next record.
void write_v2(std::span<std::uint8_t> out, const EnumeratedFile& file)
{
    // Clears the fields not set below and the padding, so that no earlier contents of the caller's
    // buffer remain in the record.
    std::fill(out.begin(), out.end(), std::uint8_t { 0 });
    put_le(out, 0, out.size(), 4);
    put_le(out, 4, 2, 2);
    put_le(out, 8, file.file_reference, 8);
    put_le(out, 16, file.parent, 8);
    put_le(out, 52, file.is_directory ? attribute_directory : attribute_normal, 4);
    put_le(out, 56, 2 * file.name.size(), 2);
    put_le(out, 58, v2_name_offset, 2);
    for (std::size_t i = 0; i < file.name.size(); ++i)
        put_le(out, v2_name_offset + 2 * i, file.name[i], 2);
}

// The record alone, when the batch it lies in could not be read.
bool read_single(const MftReader& mft, std::uint64_t number, std::span<std::uint8_t> out)
{
    const auto record = mft.read_record(number);
    if (!record)
        return false;
    std::copy(record->begin(), record->end(), out.begin());
    return true;
}

} // namespace

JournalResult<std::size_t> enumerate_mft_records(
    const MftReader& mft, const MftEnumData& request, std::span<std::uint8_t> output)
{
    if (output.size() < next_start_bytes)
        return core::failure(journal_error(journal_status::invalid_parameter));
    std::uint64_t const total = mft.record_count();
    std::uint32_t const record_size = mft.record_size();
    std::size_t filled = next_start_bytes;
    // Drops the sequence number, so a full file reference works as a start as well as a bare
    // record number.
    std::uint64_t next = frn_of(request.start_file_reference_number);
    std::vector<std::uint8_t> batch;
    bool full = false;
    while (next < total && !full) {
        std::uint64_t const count = std::min(records_per_read, total - next);
        batch.resize(static_cast<std::size_t>(count) * record_size);
        const bool batch_read = mft.read_records_into(next, count, batch).has_value();
        std::uint64_t const first = next;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t const number = first + i;
            std::span<std::uint8_t> record(batch.data() + i * record_size, record_size);
            // One bad stretch of the $MFT costs only the records in it; they are passed over like free ones, so
            // the next call never asks for them again.
            const bool readable = batch_read || read_single(mft, number, record);
            const auto file = readable ? enumerated_file(record, number) : std::nullopt;
            if (file) {
                std::size_t const length = v2_length(*file);
                // The subtraction cannot wrap, since filled grows only by lengths that fitted.
                if (output.size() - filled < length) {
                    // Leaves next at this record, so the following call starts with it. If 41 was
                    // written, 42 is free and 43 does not fit, next is 43.
                    full = true;
                    break;
                }
                write_v2(output.subspan(filled, length), *file);
                filled += length;
            }
            next = number + 1;
        }
    }
    // With nothing written, full means that even the first record found was too long for the
    // output; otherwise the $MFT ended without one.
    if (filled == next_start_bytes)
        return core::failure(journal_error(full ? journal_status::invalid_parameter : journal_status::handle_eof));
    // Written last because the resume point is known only after the loop. It equals total once the
    // end is reached, and a call starting there gives handle_eof.
    put_le(output, 0, next, 8);
    return filled;
}

} // namespace quillmar::ntfs
