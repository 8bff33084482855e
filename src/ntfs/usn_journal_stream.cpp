// Journal reads over a record stream.
#include "ntfs/usn_journal_stream.h"

#include <algorithm>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::ntfs {

namespace {

// Records start on 8-byte boundaries.
constexpr std::uint64_t record_alignment = 8;
constexpr std::size_t next_usn_bytes = 8;
// The journal writes its records in pages of this size, none across a page's end.
constexpr std::uint32_t journal_page_bytes = 4096;

bool valid_version_range(const ReadUsnJournalData& request)
{
    return request.min_major_version <= request.max_major_version && request.max_major_version >= 2
        && request.min_major_version <= 4;
}

std::uint64_t align_up(std::uint64_t value)
{
    return (value + record_alignment - 1) & ~(record_alignment - 1);
}

void store_next_usn(std::span<std::uint8_t> output, std::uint64_t usn)
{
    for (std::size_t i = 0; i < next_usn_bytes; ++i)
        output[i] = static_cast<std::uint8_t>(usn >> (8 * i));
}

} // namespace

JournalError journal_read_error(const core::Error& error)
{
    std::uint32_t const code
        = error.code == core::ErrorCode::AccessDenied ? journal_status::access_denied : journal_status::io_device;
    return JournalError { code, error.message };
}

JournalResult<std::size_t> read_journal_stream(platform::RandomAccessReader& stream, const UsnJournalData& journal,
    const ReadUsnJournalData& request, std::span<std::uint8_t> output)
{
    if (!valid_version_range(request) || output.size() <= next_usn_bytes)
        return core::failure(journal_error(journal_status::invalid_parameter));
    std::int64_t const first = std::max({ request.start_usn, journal.first_usn, std::int64_t { 0 } });
    const auto end = static_cast<std::uint64_t>(std::max<std::int64_t>(journal.next_usn, 0));
    std::uint64_t const start = std::min(align_up(static_cast<std::uint64_t>(first)), end);
    if (start >= end)
        return core::failure(journal_error(journal_status::handle_eof));

    std::uint64_t const room = output.size() - next_usn_bytes;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(std::min(room, end - start)));
    if (auto read = stream.read_exact_at(start, window); !read)
        return core::failure(journal_read_error(read.error()));

    std::size_t filled = next_usn_bytes;
    std::size_t position = 0;
    while (window.size() - position >= record_alignment) {
        std::size_t const left = window.size() - position;
        const auto length = static_cast<std::uint32_t>(core::load_le(window.data() + position, 4));
        const auto version = static_cast<std::uint16_t>(core::load_le(window.data() + position + 4, 2));
        const auto minor_version = static_cast<std::uint16_t>(core::load_le(window.data() + position + 6, 2));
        // Zeros are padding; anything else that is no record header (a start inside a record reads a name or a
        // reference) is stepped over the same way until a header comes.
        const bool is_header = length >= record_alignment && length <= journal_page_bytes
            && length <= end - (start + position) && version >= 2 && version <= 4 && minor_version == 0;
        if (!is_header) {
            position += record_alignment;
            continue;
        }
        if (length > left) {
            // The record goes on past the window: the next call starts with it.
            if (position == 0)
                return core::failure(journal_error(journal_status::invalid_parameter));
            break;
        }
        if (version >= request.min_major_version && version <= request.max_major_version) {
            const auto record = std::span(window).subspan(position, length);
            std::copy(record.begin(), record.end(), output.subspan(filled, length).begin());
            filled += length;
        }
        position = static_cast<std::size_t>(std::min<std::uint64_t>(align_up(position + length), window.size()));
    }
    store_next_usn(output, start + position);
    return filled;
}

} // namespace quillmar::ntfs
